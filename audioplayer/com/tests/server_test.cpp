// The built libsonelle.so as containers use it: registration into a private registry file,
// creation by class id through the loader, its entries' answers, and a real playback whose
// end comes as an event while the container runs its GLib loop.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "audioplayer/com/sonelle_tlb.h"
#include "audioplayer/com/tests/recording_sink.h"
#include "platform/com/class_info.h"
#include "platform/com/connection_point.h"
#include "platform/com/control_view.h"
#include "platform/com/error_info.h"
#include "platform/com/loader.h"
#include "platform/com/typelib_loader.h"
#include "platform/player/tests/mp3_fixture.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/registry_text_format.h"
#include "platform/registry/server_registration.h"

namespace sonelle {
namespace {

using com::ComPtr;
namespace reg = platform::registry;

// Runs the built control library the way a container would. SonelleServerTest points the registry
// at a temporary file for each test, registration runs through runServerRegistration, and
// listing() reads the file back as text to compare with goldenListing(). Controls are created
// through ClassLoader by class id or ProgID, and entry() pulls exported functions straight from
// the loaded library to test DllCanUnloadNow, DllGetClassObject and DllRegisterServer. The
// playback tests pump the default GLib context by hand, because the end-of-playback event only
// arrives while that loop runs, and a RecordingSink keeps the events in order for the checks.
const std::string kLibrary = SONELLE_LIBRARY;

class SonelleServerTest : public ::testing::Test {
protected:
    // The registration runner, the loader and the library's own DllRegisterServer all follow
    // HALVANE_REGISTRY_FILE, so it is set before any test body runs; the last argument 1
    // overwrites a value already present.
    SonelleServerTest() {
        setenv("HALVANE_REGISTRY_FILE", registryFile().c_str(), 1);
        // No sound server for these tests: the engine plays on its silent output.
        setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
    }
    // Unsetting here keeps one test's path, including the unwritable one set in the failure test,
    // from reaching the next test.
    ~SonelleServerTest() override { unsetenv("HALVANE_REGISTRY_FILE"); }

    std::string registryFile() const { return dir_.file("registry"); }
    // Each call builds its own store and snapshot, so two listings taken around an operation can
    // be compared as whole strings.
    std::string listing() const { return reg::formatRegistryText(reg::RegistryStore(registryFile()).snapshot()); }

    template <class Fn>
    Fn entry(const char* name) {
        // RTLD_NOW resolves every symbol at load time. RTLD_NODELETE keeps the library mapped for
        // the rest of the process, so the returned function pointers stay valid while the test
        // calls them.
        void* lib = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NODELETE);
        EXPECT_NE(lib, nullptr);
        // dlsym gives null for a name the library does not export, and the creation test relies on
        // exactly that.
        return reinterpret_cast<Fn>(dlsym(lib, name));
    }

    // Each test gets its own TempDir, so the registry file and the written MP3s never carry over
    // between tests.
    player::testing::TempDir dir_;
};

// Builds the exact text that formatRegistryText should give after one registration, in the
// listing's key order. folder is path cut at its last slash and becomes HELPDIR, so
// /build/lib/libsonelle.so gives /build/lib. path must be the canonical library path, because
// InprocServer32, ToolboxBitmap32 and the linux type-library key hold it.
std::string goldenListing(const std::string& path) {
    const std::string clsid = "CLSID\\{E356F0A9-CC99-4054-8162-330D9C3AC827}";
    const std::string libid = "{D22F8FBA-EFC2-4E9F-BC5F-323DB8A929BA}";
    std::string folder = path.substr(0, path.rfind('/'));
    // Every interface gets the same three keys: its name, a fixed ProxyStubClsid32, and a TypeLib
    // key that points back at libid with version 1.0.
    auto iface = [&](const std::string& iid, const std::string& name) {
        return "[Interface\\" + iid + "]\n@=\"" + name + "\"\n[Interface\\" + iid +
               "\\ProxyStubClsid32]\n@=\"{00020424-0000-0000-C000-000000000046}\"\n[Interface\\" + iid +
               "\\TypeLib]\n@=\"" + libid + "\"\n\"Version\"=\"1.0\"\n";
    };
    return "HALVANE REGISTRY 1\n"
           "[CLSID]\n"
           "[" + clsid + "]\n@=\"QuarnAudioPlay Control\"\n"
           "[" + clsid + "\\Control]\n@=\"\"\n"
           "[" + clsid + "\\InprocServer32]\n@=\"" + path + "\"\n\"ThreadingModel\"=\"Apartment\"\n"
           "[" + clsid + "\\MiscStatus]\n@=\"0\"\n"
           "[" + clsid + "\\MiscStatus\\1]\n@=\"205201\"\n"
           "[" + clsid + "\\ProgID]\n@=\"Sonelle.QuarnAudioPlay\"\n"
           "[" + clsid + "\\ToolboxBitmap32]\n@=\"" + path + ",1\"\n"
           "[" + clsid + "\\TypeLib]\n@=\"" + libid + "\"\n"
           "[" + clsid + "\\Verb]\n@=\"\"\n"
           "[" + clsid + "\\Verb\\0]\n@=\"Properties,0,2\"\n"
           "[" + clsid + "\\Version]\n@=\"1.0\"\n"
           "[Interface]\n" +
           iface("{3523B71B-3900-4883-A7BB-ED863491456E}", "IQuarnAudioPlayEvents") +
           iface("{99DD75A7-A437-4DC7-9CE1-249E0B7A2F0C}", "IQuarnAudioPlay") +
           "[Sonelle.QuarnAudioPlay]\n@=\"QuarnAudioPlay Control\"\n"
           "[Sonelle.QuarnAudioPlay\\Clsid]\n@=\"{E356F0A9-CC99-4054-8162-330D9C3AC827}\"\n"
           "[TypeLib]\n"
           "[TypeLib\\" + libid + "]\n"
           "[TypeLib\\" + libid + "\\1.0]\n@=\"Sonelle Library\"\n"
           "[TypeLib\\" + libid + "\\1.0\\0]\n"
           "[TypeLib\\" + libid + "\\1.0\\0\\linux]\n@=\"" + path + "\"\n"
           "[TypeLib\\" + libid + "\\1.0\\FLAGS]\n@=\"2\"\n"
           "[TypeLib\\" + libid + "\\1.0\\HELPDIR]\n@=\"" + folder + "\"\n";
}

TEST_F(SonelleServerTest, RegistrationWritesTheClassAndLibraryOnceAndRemovesOnlyThem) {
    // A foreign CLSID key is planted first. This lets the test show that registering twice leaves
    // an identical listing, and that unregistering removes the control's keys but keeps this one.
    reg::RegistryStore(registryFile()).write("CLSID\\{00000000-0000-0000-0000-0000000000AA}", "", "foreign");
    ASSERT_EQ(reg::runServerRegistration(kLibrary, false).status, reg::ServerRegistrationStatus::Succeeded);
    const std::string first = listing();
    ASSERT_EQ(reg::runServerRegistration(kLibrary, false).status, reg::ServerRegistrationStatus::Succeeded);
    EXPECT_EQ(listing(), first);

    reg::RegistryStore store(registryFile());
    // The foreign key is taken out only for the comparison with the golden listing, and it is
    // written back before unregistration.
    store.removeTree("CLSID\\{00000000-0000-0000-0000-0000000000AA}");
    const std::string path = store.read("CLSID\\{E356F0A9-CC99-4054-8162-330D9C3AC827}\\InprocServer32").value();
    // The registered path is the resolved canonical form of kLibrary, not the string as it was
    // given.
    EXPECT_EQ(path, std::filesystem::canonical(kLibrary).string());
    EXPECT_EQ(listing(), goldenListing(path));
    store.write("CLSID\\{00000000-0000-0000-0000-0000000000AA}", "", "foreign");

    com::ClassLoader loader(store);
    // The lower-case ProgID still maps to the class id, so ProgID lookup ignores case.
    EXPECT_EQ(loader.clsidFromProgId("sonelle.quarnaudioplay"), CLASS_QuarnAudioPlay);

    // true asks for unregistration. Afterwards the shared CLSID, TypeLib and Interface parents
    // survive, with CLSID keeping only the foreign subkey, while the ProgID key is gone entirely.
    ASSERT_EQ(reg::runServerRegistration(kLibrary, true).status, reg::ServerRegistrationStatus::Succeeded);
    EXPECT_EQ(store.subkeys("CLSID"), std::vector<std::string>{"{00000000-0000-0000-0000-0000000000AA}"});
    EXPECT_EQ(store.read("CLSID\\{00000000-0000-0000-0000-0000000000AA}"), "foreign");
    EXPECT_TRUE(store.subkeys("TypeLib").empty());
    EXPECT_TRUE(store.subkeys("Interface").empty());
    EXPECT_FALSE(store.keyExists("Sonelle.QuarnAudioPlay"));
}

// The registered type library loads by its LIBID from the library file the registry names,
// as automation clients walk it: the dual interface's dispatch view and its v-table behind.
TEST_F(SonelleServerTest, TheRegisteredTypeLibraryLoadsByItsLibid) {
    reg::RegistryStore store(registryFile());
    ComPtr<com::ITypeLib> library;
    // Before registration the LIBID is unknown. After it, only version 1.0 loads, and asking for
    // 2.0 still reports the library as not registered.
    EXPECT_EQ(com::loadRegTypeLib(store, LIBID_Sonelle, 1, 0, library.put()), com::TYPE_E_LIBNOTREGISTERED);
    ASSERT_EQ(reg::runServerRegistration(kLibrary, false).status, reg::ServerRegistrationStatus::Succeeded);
    EXPECT_EQ(com::loadRegTypeLib(store, LIBID_Sonelle, 2, 0, library.put()), com::TYPE_E_LIBNOTREGISTERED);
    ASSERT_EQ(com::loadRegTypeLib(store, LIBID_Sonelle, 1, 0, library.put()), com::S_OK);
    com::Bstr name, doc;
    // Index -1 asks for the library's own name and doc string, not those of a contained type.
    ASSERT_EQ(library->GetDocumentation(-1, name.out(), doc.out(), nullptr, nullptr), com::S_OK);
    EXPECT_EQ(name.toUtf8(), "Sonelle");
    EXPECT_EQ(doc.toUtf8(), "Sonelle Library");

    ComPtr<com::ITypeInfo> dispatch;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IQuarnAudioPlay::kIid, dispatch.put()), com::S_OK);
    com::HREFTYPE ref = 0;
    ComPtr<com::ITypeInfo> vtable;
    // Passing -1 as the implemented-type index on the dispatch view of a dual interface gives the
    // reference to its v-table interface.
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(0xFFFFFFFF, &ref), com::S_OK);
    ASSERT_EQ(dispatch->GetRefTypeInfo(ref, vtable.put()), com::S_OK);
    // Both views describe the same IID, and only the type kind tells them apart.
    for (const auto& [view, kind] : {std::pair{dispatch.get(), com::TKIND_DISPATCH}, {vtable.get(), com::TKIND_INTERFACE}}) {
        com::TYPEATTR* attr = nullptr;
        ASSERT_EQ(view->GetTypeAttr(&attr), com::S_OK);
        EXPECT_EQ(attr->typekind, kind);
        EXPECT_EQ(attr->guid, IQuarnAudioPlay::kIid);
        view->ReleaseTypeAttr(attr);
    }
    // The same through the file itself.
    ComPtr<com::ITypeLib> again;
    // loadTypeLib reads the file path directly, without the registry, and must give the same
    // LIBID.
    ASSERT_EQ(com::loadTypeLib(kLibrary, again.put()), com::S_OK);
    com::TLIBATTR* attr = nullptr;
    ASSERT_EQ(again->GetLibAttr(&attr), com::S_OK);
    EXPECT_EQ(attr->guid, LIBID_Sonelle);
    again->ReleaseTLibAttr(attr);
}

TEST_F(SonelleServerTest, RegistrationThatCannotWriteFailsWithItsReason) {
    // Nothing can be created under /proc, so writing the registry fails. DllRegisterServer must
    // then answer SELFREG_E_CLASS and leave a non-empty description in the thread's error info.
    setenv("HALVANE_REGISTRY_FILE", "/proc/sonelle/registry", 1);
    auto registerServer = entry<com::DllRegisterServerFn>("DllRegisterServer");
    EXPECT_EQ(registerServer(), com::SELFREG_E_CLASS);
    ComPtr<com::IErrorInfo> info;
    ASSERT_EQ(com::GetErrorInfo(0, info.put()), com::S_OK);
    com::BSTR text = nullptr;
    // The description comes back as a BSTR owned by the caller, which is why it is freed after
    // conversion.
    info->GetDescription(&text);
    EXPECT_FALSE(com::bstrToUtf8(text).empty());
    com::SysFreeString(text);
}

// DllCanUnloadNow answers S_OK only while nothing holds the library. A live control or a
// LockServer count turns it to S_FALSE, and each release brings S_OK back.
TEST_F(SonelleServerTest, ContainerCreatesTheControlByClassIdAndTheLibraryCountsIt) {
    ASSERT_EQ(reg::runServerRegistration(kLibrary, false).status, reg::ServerRegistrationStatus::Succeeded);
    reg::RegistryStore store(registryFile());
    com::ClassLoader loader(store);
    auto canUnload = entry<com::DllCanUnloadNowFn>("DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), com::S_OK);

    com::HRESULT h = com::E_FAIL;
    // Creation uses the braced class id string. h receives the result, so a failed creation shows
    // its code.
    ComPtr<com::IUnknown> control = loader.create<com::IUnknown>("{E356F0A9-CC99-4054-8162-330D9C3AC827}", &h);
    ASSERT_EQ(h, com::S_OK);
    EXPECT_TRUE(control.as<com::IDispatch>());
    EXPECT_TRUE(control.as<IQuarnAudioPlay>());
    EXPECT_TRUE(control.as<com::IConnectionPointContainer>());
    EXPECT_TRUE(control.as<com::IProvideClassInfo2>());
    EXPECT_TRUE(control.as<com::ISpecifyPropertyPages>());
    EXPECT_TRUE(control.as<com::IControlView>());
    void* none = nullptr;
    EXPECT_EQ(control->QueryInterface(com::makeGuid("{0C1D2E3F-1111-2222-3333-444455556666}"), &none),
              com::E_NOINTERFACE);
    EXPECT_EQ(canUnload(), com::S_FALSE);
    control.reset();
    EXPECT_EQ(canUnload(), com::S_OK);

    ComPtr<com::IClassFactory> factory;
    ASSERT_EQ(loader.getClassObject(CLASS_QuarnAudioPlay, com::IClassFactory::kIid, factory.putVoid()), com::S_OK);
    factory->LockServer(1);
    EXPECT_EQ(canUnload(), com::S_FALSE);
    factory->LockServer(0);
    EXPECT_EQ(canUnload(), com::S_OK);
    auto sink = testing::RecordingSink::create();
    void* aggregated = nullptr;
    // Passing the sink's IUnknown as the outer object asks for aggregation, which the factory
    // refuses.
    EXPECT_EQ(factory->CreateInstance(sink->unknown(), com::IUnknown::kIid, &aggregated), com::CLASS_E_NOAGGREGATION);

    auto getClassObject = entry<com::DllGetClassObjectFn>("DllGetClassObject");
    void* object = nullptr;
    // The LIBID is a well-formed GUID but not a class id, so the entry finds no class for it.
    EXPECT_EQ(getClassObject(LIBID_Sonelle, com::IClassFactory::kIid, &object), com::CLASS_E_CLASSNOTAVAILABLE);

    // The library shows nothing but its four entries.
    EXPECT_EQ(entry<void*>("_ZN7sonelle6ModuleEv"), nullptr);
}

TEST_F(SonelleServerTest, PlaybackEndsWithAnEventWhileTheContainerRunsItsLoop) {
    ASSERT_EQ(reg::runServerRegistration(kLibrary, false).status, reg::ServerRegistrationStatus::Succeeded);
    reg::RegistryStore store(registryFile());
    com::ClassLoader loader(store);
    ComPtr<IQuarnAudioPlay> control = loader.create<IQuarnAudioPlay>("Sonelle.QuarnAudioPlay");
    ASSERT_TRUE(control);

    // The apartment is this thread: another one can neither call nor create.
    com::HRESULT elsewhere = com::S_OK, created = com::S_OK;
    // Both results are captured by reference and read only after join(), so the worker's writes
    // are complete when they are checked.
    std::thread([&] {
        elsewhere = control->Stop();
        ComPtr<com::IUnknown> other = loader.create<com::IUnknown>("Sonelle.QuarnAudioPlay", &created);
    }).join();
    EXPECT_EQ(elsewhere, com::RPC_E_WRONG_THREAD);
    EXPECT_EQ(created, com::RPC_E_WRONG_THREAD);

    com::GUID source{};
    // The event interface is found through the default source IID the control reports, as a
    // container finds it, not by naming the events IID directly.
    control.as<com::IProvideClassInfo2>()->GetGUID(com::GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source);
    ComPtr<com::IConnectionPoint> point;
    ASSERT_EQ(control.as<com::IConnectionPointContainer>()->FindConnectionPoint(source, point.put()), com::S_OK);
    auto sink = testing::RecordingSink::create();
    uint32_t cookie = 0;
    // The cookie is never used, because the sink stays advised until the control is released.
    ASSERT_EQ(point->Advise(static_cast<com::IDispatch*>(sink.get()), &cookie), com::S_OK);

    const std::string mp3 = dir_.file("call.mp3");
    player::testing::WriteToneMp3(mp3, player::testing::RecordingTone());
    com::Bstr empty(""), name(mp3);
    VARIANT_BOOL ok{};
    // InitPlayer gets an empty string and must still succeed before PlayMP3 is called.
    ASSERT_EQ(control->InitPlayer(empty.get(), &ok), com::S_OK);
    ASSERT_EQ(ok, com::VARIANT_TRUE);
    ASSERT_EQ(control->PlayMP3(name.get(), 1, 1, &ok), com::S_OK);
    ASSERT_EQ(ok, com::VARIANT_TRUE);

    const auto start = std::chrono::steady_clock::now();
    // The wait ends only when the last recorded event is OnAudioSyncStop, so earlier events do not
    // stop it.
    auto ended = [&] { return sink->ids().back() == kOnAudioSyncStop; };
    // Each pass blocks until the default GLib context has something to dispatch, then dispatches
    // it. The end event is delivered from these passes, and 3.5 seconds bounds the whole wait.
    while (!ended() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3500))
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(ended());
    // At least 900 ms must pass, so the end event cannot have come straight out of PlayMP3.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

    // Released while still advised: the sink hears OnDestroy.
    point.reset();
    // With the point's reference already gone, this is the last release of the control, and it
    // produces the final event.
    control.reset();
    EXPECT_EQ(sink->ids().back(), kOnDestroy);
}

// The library's own loop runs the end event's timer; a sink that lets go of the only control
// there takes the loop's last holder with it, and the loop must not be freed under its own
// dispatch. A control made afterwards gets a working loop again.
TEST_F(SonelleServerTest, SinkReleasingTheLastControlFromATimerEventLeavesTheLoopSound) {
    ASSERT_EQ(reg::runServerRegistration(kLibrary, false).status, reg::ServerRegistrationStatus::Succeeded);
    reg::RegistryStore store(registryFile());
    com::ClassLoader loader(store);
    const std::string mp3 = dir_.file("call.mp3");
    player::testing::WriteToneMp3(mp3, player::testing::RecordingTone());

    // The second round repeats the same steps after the first one's teardown. Its passing shows
    // that the loop was rebuilt, not left freed.
    for (int round = 0; round < 2; ++round) {
        ComPtr<IQuarnAudioPlay> control = loader.create<IQuarnAudioPlay>("Sonelle.QuarnAudioPlay");
        ASSERT_TRUE(control);
        auto sink = testing::RecordingSink::create();
        {
            // The point lives only in this block. After Advise, control is therefore the test's
            // only reference to the control, and resetting it from the event releases it.
            ComPtr<com::IConnectionPoint> point;
            ASSERT_EQ(control.as<com::IConnectionPointContainer>()->FindConnectionPoint(DIID_IQuarnAudioPlayEvents,
                                                                                       point.put()),
                      com::S_OK);
            uint32_t cookie = 0;
            ASSERT_EQ(point->Advise(static_cast<com::IDispatch*>(sink.get()), &cookie), com::S_OK);
        }
        // The handler captures control by reference and resets it inside the OnAudioSyncStop
        // dispatch. That is the release that must not free the loop under the running timer.
        sink->onEvent = [&](com::DISPID id, com::DISPPARAMS*) {
            if (id == kOnAudioSyncStop) control.reset();
        };
        com::Bstr empty(""), name(mp3);
        VARIANT_BOOL ok{};
        ASSERT_EQ(control->InitPlayer(empty.get(), &ok), com::S_OK);
        ASSERT_EQ(control->PlayMP3(name.get(), 0, 1, &ok), com::S_OK);
        ASSERT_EQ(ok, com::VARIANT_TRUE);

        const auto start = std::chrono::steady_clock::now();
        // control becomes null only once the handler has run, so it doubles as the end signal. The
        // 3.5 second bound keeps a missing event from hanging the test.
        while (control && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3500))
            g_main_context_iteration(nullptr, TRUE);
        ASSERT_FALSE(control) << "the end event never came";
        // OnDestroy still reaches the sink after OnAudioSyncStop, because the destruction happens
        // inside that event's handler.
        EXPECT_EQ(sink->ids().back(), kOnDestroy);
        // The passes after the release, where the loop itself goes.
        for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
    }
}

}  // namespace
}  // namespace sonelle
