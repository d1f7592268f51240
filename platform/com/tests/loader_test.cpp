/*
 * Loads the test server library, registers it into a temporary registry file and drives it through
 * ClassLoader. The tests cover the class keys written and removed, creation by CLSID or ProgID,
 * the class factory, resolution failures, connection points found through class info, and type
 * libraries located by the registry. Each test's SetUp opens and registers the server before any
 * ClassLoader is made, and TearDown closes the library and deletes the directory. RecordingSink
 * stands in for a container's event sink, and lastError reads the description that a failure
 * leaves in the thread's error info.
 */
#include "platform/com/loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "platform/com/class_info.h"
#include "platform/com/coercion.h"
#include "platform/com/connection_point.h"
#include "platform/com/error_info.h"
#include "platform/com/library_path.h"
#include "platform/com/tests/greeter_interface.h"
#include "platform/com/typelib_loader.h"
#include "platform/registry/com_registration.h"

namespace com {
namespace {

namespace fs = std::filesystem;
using platform::registry::RegistryEditor;
using platform::registry::RegistryStore;

// Records the events a container receives.
class RecordingSink : public ComObject<RecordingSink, IDispatch> {
public:
    // Offers no type information; only Invoke is used, and it records each event's DISPID with its
    // first argument as text, or empty text when the event has no arguments.
    HRESULT GetTypeInfoCount(uint32_t* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const OLECHAR* const*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        EXPECT_EQ(flags, DISPATCH_METHOD);
        std::string text = params->cArgs > 0 ? VarToStr(params->rgvarg[0]) : "";
        events.push_back({id, text});
        return S_OK;
    }
    std::vector<std::pair<DISPID, std::string>> events;
};

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name carries the process id, so concurrent test processes do not share a
        // registry file.
        dir_ = fs::temp_directory_path() / ("com-loader-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        ::setenv("HALVANE_REGISTRY_FILE", (dir_ / "registry").c_str(), 1);
        // The environment variable is set before DllRegisterServer runs, and the server's default
        // RegistryStore writes the file that store_ reads; the registration test below relies on
        // this.
        store_ = std::make_unique<RegistryStore>(dir_ / "registry");
        // RTLD_NODELETE keeps the library mapped after the dlclose in TearDown.
        library_ = ::dlopen(COM_TEST_SERVER, RTLD_NOW | RTLD_NODELETE);
        ASSERT_NE(library_, nullptr) << ::dlerror();
        auto reg = reinterpret_cast<DllRegisterServerFn>(::dlsym(library_, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        // Every test starts with the class registered.
        ASSERT_EQ(reg(), S_OK);
        canUnload_ = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(library_, "DllCanUnloadNow"));
        ASSERT_NE(canUnload_, nullptr);
    }
    void TearDown() override {
        if (library_) ::dlclose(library_);
        ::unsetenv("HALVANE_REGISTRY_FILE");
        fs::remove_all(dir_);
    }

    // Returns empty text when no error info is set on the thread; adopt takes over the reference
    // that GetErrorInfo handed out.
    std::string lastError() {
        IErrorInfo* raw = nullptr;
        if (GetErrorInfo(0, &raw) != S_OK) return {};
        auto info = ComPtr<IErrorInfo>::adopt(raw);
        Bstr d;
        info->GetDescription(d.out());
        return d.toUtf8();
    }

    fs::path dir_;
    std::unique_ptr<RegistryStore> store_;
    void* library_ = nullptr;
    DllCanUnloadNowFn canUnload_ = nullptr;
};

TEST_F(LoaderTest, RegistrationWritesTheClassKeys) {
    // The key uses the braced, uppercase CLSID text that formatGuid produces.
    const std::string key = "CLSID\\" + formatGuid(testing::kGreeterClsid);
    EXPECT_EQ(store_->read(key), "Greeter Control");
    // The server path is stored in canonical form, so it is compared with fs::canonical of the
    // path that was opened.
    EXPECT_EQ(store_->read(key + "\\InprocServer32"), fs::canonical(COM_TEST_SERVER).string());
    EXPECT_EQ(store_->read(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(store_->read(key + "\\ProgID"), testing::kGreeterProgId);
    EXPECT_EQ(store_->read("comtest.greeter\\CLSID"), formatGuid(testing::kGreeterClsid));

    // DllUnregisterServer has the same signature as DllRegisterServer, so the same function type
    // serves.
    auto unreg = reinterpret_cast<DllRegisterServerFn>(::dlsym(library_, "DllUnregisterServer"));
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_FALSE(store_->keyExists(key));
    EXPECT_FALSE(store_->keyExists(testing::kGreeterProgId));
}

TEST_F(LoaderTest, CreatesByClsidAndByProgIdAndCountsObjects) {
    ClassLoader loader(*store_);
    // Before any object exists, the server reports that it can unload.
    EXPECT_EQ(canUnload_(), S_OK);
    // The CLSID text and a ProgID in different case both resolve to the class; each greeter is
    // released at the end of its iteration, so the object count drops back.
    for (std::string name : {formatGuid(testing::kGreeterClsid), std::string("comtest.GREETER")}) {
        HRESULT h = E_FAIL;
        auto greeter = loader.create<testing::IGreeter>(name, &h);
        ASSERT_EQ(h, S_OK) << name;
        ASSERT_TRUE(greeter);
        EXPECT_EQ(canUnload_(), S_FALSE) << "an object is alive";
        Bstr text;
        ASSERT_EQ(greeter->Greet(Bstr("世界").get(), text.out()), S_OK);
        EXPECT_EQ(text.toUtf8(), "你好, 世界");
    }
    EXPECT_EQ(canUnload_(), S_OK);
}

TEST_F(LoaderTest, ClassFactoryLocksAndRefusesAggregation) {
    ClassLoader loader(*store_);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(loader.getClassObject(testing::kGreeterClsid, IClassFactory::kIid, factory.putVoid()), S_OK);
    // LockServer(1) holds the server loaded while no object is alive, and LockServer(0) releases
    // that hold.
    ASSERT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(canUnload_(), S_FALSE);
    ASSERT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(canUnload_(), S_OK);

    auto outer = loader.create<IUnknown>(testing::kGreeterProgId);
    ASSERT_TRUE(outer);
    // A non-null start value proves that the factory clears the out pointer on failure.
    void* object = reinterpret_cast<void*>(1);
    // Passing a non-null outer unknown asks for aggregation, which the factory refuses.
    EXPECT_EQ(factory->CreateInstance(outer.get(), IUnknown::kIid, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IErrorInfo::kIid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    ComPtr<IUnknown> other;
    // The IID of IErrorInfo serves here as a CLSID that nobody registered.
    EXPECT_EQ(loader.getClassObject(IErrorInfo::kIid, IClassFactory::kIid, other.putVoid()), REGDB_E_CLASSNOTREG);
}

TEST_F(LoaderTest, ResolutionFailuresAreReported) {
    ClassLoader loader(*store_);
    const GUID missingDll = makeGuid("{3F6A1B20-7C4D-4E8F-A1B2-C3D4E5F607A1}");
    const GUID noEntry = makeGuid("{3F6A1B20-7C4D-4E8F-A1B2-C3D4E5F607A2}");
    // Registers two classes that cannot be created: one names a server file that does not exist,
    // and the other names the library holding VariantInit, which has no DllGetClassObject entry.
    store_->update([&](RegistryEditor& e) {
        platform::registry::InprocServerClass gone;
        gone.clsid = formatGuid(missingDll);
        gone.server = dir_ / "missing.so";
        platform::registry::registerInprocServer(e, gone);
        platform::registry::InprocServerClass notServer;
        notServer.clsid = formatGuid(noEntry);
        notServer.server = libraryPathOf(reinterpret_cast<const void*>(&VariantInit));
        notServer.progId = "ComTest.NoEntry";
        platform::registry::registerInprocServer(e, notServer);
    });
    struct Case {
        std::string name;
        HRESULT expected;
        std::string message;
    };
    // Each case gives the name passed to create, the code expected back and a fragment of the
    // error description. An unknown ProgID and text that is not a GUID fail as class strings, an
    // unregistered CLSID fails as not registered, and the two entries above fail as a missing DLL
    // and as an error in the DLL.
    for (const Case& c : std::vector<Case>{
             {"ComTest.Unknown", CO_E_CLASSSTRING, "unknown class \"ComTest.Unknown\""},
             {"{3F6A1B20-7C4D-4E8F-A1B2-C3D4E5F607FF}", REGDB_E_CLASSNOTREG, "is not registered"},
             {"{not a guid}", CO_E_CLASSSTRING, "unknown class"},
             {formatGuid(missingDll), CO_E_DLLNOTFOUND, "missing.so"},
             {"ComTest.NoEntry", CO_E_ERRORINDLL, "has no DllGetClassObject"},
         }) {
        HRESULT h = S_OK;
        // create returns an empty pointer on failure and reports the code through its out
        // parameter.
        EXPECT_FALSE(loader.create<IUnknown>(c.name, &h)) << c.name;
        EXPECT_EQ(h, c.expected) << c.name;
        EXPECT_NE(lastError().find(c.message), std::string::npos) << c.name;
    }
}

TEST_F(LoaderTest, ContainerConnectsToTheEventSourceItFindsThroughClassInfo) {
    ClassLoader loader(*store_);
    auto control = loader.create<IUnknown>(testing::kGreeterProgId);
    ASSERT_TRUE(control);

    // The default source dispatch IID from class info is how a container learns which event
    // interface to connect to.
    auto classInfo = control.as<IProvideClassInfo2>();
    ASSERT_TRUE(classInfo);
    GUID events;
    ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
    EXPECT_EQ(events, testing::kGreeterEventsIid);
    // Only GUIDKIND_DEFAULT_SOURCE_DISP_IID is accepted; other kinds give E_INVALIDARG.
    EXPECT_EQ(classInfo->GetGUID(2, &events), E_INVALIDARG);

    auto pages = control.as<ISpecifyPropertyPages>();
    ASSERT_TRUE(pages);
    CAUUID none;
    ASSERT_EQ(pages->GetPages(&none), S_OK);
    EXPECT_EQ(none.cElems, 0u);

    auto container = control.as<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<IConnectionPoint> point;
    // Only the events interface has a connection point; IDispatch itself does not match.
    EXPECT_EQ(container->FindConnectionPoint(IDispatch::kIid, point.put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(testing::kGreeterEventsIid, point.put()), S_OK);
    IID iid;
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, testing::kGreeterEventsIid);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
    // The point leads back to the same object identity as the control.
    EXPECT_EQ(back.as<IUnknown>(), control);

    auto sink = RecordingSink::create();
    auto second = RecordingSink::create();
    uint32_t cookie = 0, cookie2 = 0;
    // The point allows one sink: the first Advise raises OnCreate, a second Advise while that sink
    // is held fails with CONNECT_E_ADVISELIMIT, and a null sink fails with E_POINTER.
    ASSERT_EQ(point->Advise(sink->unknown(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    ASSERT_EQ(sink->events.size(), 1u) << "the first connection raises the creation event";
    EXPECT_EQ(sink->events[0].first, testing::kOnCreateId);
    EXPECT_EQ(point->Advise(second->unknown(), &cookie2), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(point->Advise(nullptr, &cookie2), E_POINTER);

    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
    CONNECTDATA data[2];
    uint32_t fetched = 0;
    // Asking for two connections when only one exists returns S_FALSE with one fetched.
    EXPECT_EQ(connections->Next(2, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(data[0].dwCookie, cookie);
    // The enumerator hands out a reference in pUnk, which the caller must release.
    data[0].pUnk->Release();

    auto greeter = control.as<testing::IGreeter>();
    Bstr text;
    ASSERT_EQ(greeter->Greet(Bstr("页面").get(), text.out()), S_OK);
    ASSERT_EQ(sink->events.size(), 2u);
    // Greet fires OnGreet to the connected sink with the same text it returns.
    EXPECT_EQ(sink->events[1], std::make_pair(testing::kOnGreetId, std::string("你好, 页面")));

    // Unadvise succeeds only once, and only for the cookie that Advise issued.
    EXPECT_EQ(point->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(greeter->Greet(Bstr("x").get(), text.out()), S_OK);
    EXPECT_EQ(sink->events.size(), 2u) << "no sink, no events";

    // Once the first sink is gone a second one may connect; it gets a fresh cookie and no creation
    // event, because created_ in the server is already set.
    ASSERT_EQ(point->Advise(second->unknown(), &cookie2), S_OK);
    EXPECT_NE(cookie2, cookie) << "cookies are not reused";
    EXPECT_TRUE(second->events.empty()) << "the creation event is raised once";

    ComPtr<IEnumConnectionPoints> all;
    ASSERT_EQ(container->EnumConnectionPoints(all.put()), S_OK);
    IConnectionPoint* first = nullptr;
    ASSERT_EQ(all->Next(1, &first, &fetched), S_OK);
    EXPECT_EQ(first, point.get());
    // Next adds a reference to each point it returns, which is released here.
    first->Release();
}

// A type library this test program carries, as a program or server library carries its own.
constexpr LibraryDesc kCarriedLibrary{"Carried", makeGuid("{3F6A1B20-7C4D-4E8F-A1B2-C3D4E5F60709}"),
                                      "A carried library", 1, 2};
// Constructing this at namespace scope places the library in the test program, so
// libraryPathOf(&kCarriedLibrary) names a file that carries it.
const CarriedTypeLibrary carried(kCarriedLibrary);

// A registered type library loads from the file the registry names for its version (or a later
// minor one); other versions, files that carry none and files that are no library fail.
TEST_F(LoaderTest, TypeLibrariesLoadFromTheFileTheRegistryNames) {
    ComPtr<ITypeLib> library;
    // Before registration the load fails, and the error text names the libid.
    EXPECT_EQ(loadRegTypeLib(*store_, kCarriedLibrary.libid, 1, 0, library.put()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_NE(lastError().find(formatGuid(kCarriedLibrary.libid)), std::string::npos) << lastError();

    platform::registry::TypeLibraryRegistration entry;
    entry.libid = formatGuid(kCarriedLibrary.libid);
    entry.major = 1;
    entry.minor = 2;
    entry.file = libraryPathOf(&kCarriedLibrary);
    store_->update([&](RegistryEditor& editor) { platform::registry::registerTypeLibrary(editor, entry); });
    // With 1.2 registered, requests for 1.0 and 1.2 succeed, while 1.3 and 2.0 fail as not
    // registered.
    for (const auto& [major, minor, expected] :
         {std::tuple{1, 0, S_OK}, {1, 2, S_OK}, {1, 3, TYPE_E_LIBNOTREGISTERED}, {2, 0, TYPE_E_LIBNOTREGISTERED}}) {
        SCOPED_TRACE(std::to_string(major) + "." + std::to_string(minor));
        EXPECT_EQ(loadRegTypeLib(*store_, kCarriedLibrary.libid, static_cast<uint16_t>(major),
                                 static_cast<uint16_t>(minor), library.put()),
                  expected);
    }
    ASSERT_EQ(loadRegTypeLib(*store_, kCarriedLibrary.libid, 1, 0, library.put()), S_OK);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kCarriedLibrary.libid);
    // The loaded library reports the registered minor version 2, even though 1.0 was asked for.
    EXPECT_EQ(attr->wMinorVerNum, 2);
    library->ReleaseTLibAttr(attr);

    // The registry names a library that does not carry this one.
    entry.file = COM_TEST_SERVER;
    store_->update([&](RegistryEditor& editor) { platform::registry::registerTypeLibrary(editor, entry); });
    // This is reported as a load failure, not as a missing registration.
    EXPECT_EQ(loadRegTypeLib(*store_, kCarriedLibrary.libid, 1, 2, library.put()), TYPE_E_CANTLOADLIBRARY);
    EXPECT_NE(lastError().find("does not carry"), std::string::npos) << lastError();

    std::ofstream(dir_ / "text.so") << "not a library";
    // loadTypeLib fails alike for the test server library, a text file and a file that does not
    // exist; each case leaves the out pointer empty and sets an error description.
    for (const fs::path& file : {fs::path(COM_TEST_SERVER), dir_ / "text.so", dir_ / "missing.so"}) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(loadTypeLib(file.string(), library.put()), TYPE_E_CANTLOADLIBRARY);
        EXPECT_FALSE(library);
        EXPECT_FALSE(lastError().empty());
    }
}

}  // namespace
}  // namespace com
