/*
 * Builds the control's registry records, writes and removes them, and provides the module and
 * class factory that create controls. ClassRegistration and LibraryRegistration describe the
 * in-process class and the type library from the library's constants. RegisterServer and
 * UnregisterServer apply them in one registry update each, turning any exception into
 * SELFREG_E_CLASS. The factory builds each control on the shared control loop and refuses when
 * called on a thread other than that loop's.
 */
#include "audioplayer/com/server_entries.h"

#include "audioplayer/com/control_loop.h"
#include "audioplayer/com/quarn_audio_play_class.h"
#include "platform/com/error_info.h"
#include "platform/player/audio_engine.h"

namespace sonelle {

namespace reg = platform::registry;

reg::InprocServerClass ClassRegistration(const std::string& libraryPath) {
    reg::InprocServerClass entry;
    entry.clsid = com::formatGuid(CLASS_QuarnAudioPlay);
    entry.description = kClassDescription;
    entry.server = libraryPath;
    // Apartment: each object is called only on the thread that made it, matching the control's
    // thread checks.
    entry.threadingModel = "Apartment";
    entry.progId = kProgId;
    // For example, major 1 and minor 0 give "1.0".
    entry.version = std::to_string(kSonelleLibrary.majorVersion) + "." + std::to_string(kSonelleLibrary.minorVersion);
    entry.typeLibrary = com::formatGuid(LIBID_Sonelle);
    // 0x12000 asked by the control with the status every such control carries (0x20191).
    entry.extraKeys = {{"MiscStatus", "0"},          {"MiscStatus\\1", "205201"},
                       {"ToolboxBitmap32", libraryPath + ",1"}, {"Control", ""},
                       {"Verb", ""},                 {"Verb\\0", "Properties,0,2"}};
    return entry;
}

reg::TypeLibraryRegistration LibraryRegistration(const std::string& libraryPath) {
    reg::TypeLibraryRegistration entry;
    entry.libid = com::formatGuid(LIBID_Sonelle);
    entry.major = kSonelleLibrary.majorVersion;
    entry.minor = kSonelleLibrary.minorVersion;
    entry.helpString = std::string(kSonelleLibrary.doc);
    entry.file = libraryPath;
    entry.flags = kSonelleLibrary.flags;
    // Both the dual interface and the event dispinterface are listed under the library.
    entry.interfaces = {{com::formatGuid(IQuarnAudioPlay::kIid), std::string(kQuarnAudioPlayDesc.name)},
                        {com::formatGuid(DIID_IQuarnAudioPlayEvents), std::string(kQuarnAudioPlayEventsDesc.name)}};
    return entry;
}

namespace {

// All changes go in one update. Any std::exception from the store or the editor becomes
// SELFREG_E_CLASS carrying its message.
com::HRESULT updateRegistry(const std::function<void(reg::RegistryEditor&)>& changes) {
    try {
        reg::RegistryStore().update(changes);
        return com::S_OK;
    } catch (const std::exception& e) {
        return com::reportError(com::SELFREG_E_CLASS, {e.what(), "Sonelle", com::GUID_NULL, {}, 0});
    }
}

}  // namespace

com::HRESULT RegisterServer(const std::string& libraryPath) {
    // Without the library's path the class would have no server file, so nothing is written.
    if (libraryPath.empty())
        return com::reportError(com::SELFREG_E_CLASS, {"cannot find the library's own file", "Sonelle", com::GUID_NULL, {}, 0});
    return updateRegistry([&](reg::RegistryEditor& editor) {
        // The type library is written before the class entry that names it; unregistering removes
        // them in the reverse order.
        reg::registerTypeLibrary(editor, LibraryRegistration(libraryPath));
        reg::registerInprocServer(editor, ClassRegistration(libraryPath));
    });
}

com::HRESULT UnregisterServer(const std::string& libraryPath) {
    return updateRegistry([&](reg::RegistryEditor& editor) {
        reg::unregisterInprocServer(editor, com::formatGuid(CLASS_QuarnAudioPlay), kProgId);
        reg::unregisterTypeLibrary(editor, LibraryRegistration(libraryPath));
    });
}

// Created on first use and shared by every control token and by the factory's lock count.
com::ServerModule& Module() {
    static com::ServerModule module;
    return module;
}

namespace {

// Makes controls; unlike a general factory it tells a caller on the wrong thread so.
class ControlFactory : public com::ComObject<ControlFactory, com::IClassFactory> {
public:
    com::HRESULT CreateInstance(com::IUnknown* outer, com::REFIID iid, void** object) override {
        if (!object) return com::E_POINTER;
        *object = nullptr;
        // Aggregation is not supported.
        if (outer) return com::CLASS_E_NOAGGREGATION;
        // The first call on any thread makes the loop there; a later call from another thread,
        // while a control still holds that loop, gets null.
        std::shared_ptr<platform::EventLoop> loop = SharedControlLoop();
        if (!loop)
            return com::reportError(com::RPC_E_WRONG_THREAD,
                                    {"controls live on the user-interface thread", "Sonelle",
                                     com::IClassFactory::kIid, {}, 0});
        return com::guardedCall(com::IClassFactory::kIid, "Sonelle", [&] {
            // ref is taken before loop is moved into the control as its owner, so the reference
            // stays valid for as long as the control lives.
            platform::EventLoop& ref = *loop;
            com::ComPtr<QuarnAudioPlay> control =
                QuarnAudioPlay::create(player::ProcessAudioEngine(), ref, std::move(loop), &Module());
            // If QueryInterface fails, the new control is released when control leaves scope.
            return control->QueryInterface(iid, object);
        });
    }
    com::HRESULT LockServer(int32_t lock) override {
        // A nonzero lock locks the module; zero unlocks it.
        lock ? Module().lock() : Module().unlock();
        return com::S_OK;
    }
};

}  // namespace

com::IClassFactory& Factory() {
    // One factory for the process, made on first call and held in a static until exit.
    static com::ComPtr<ControlFactory> factory = ControlFactory::create();
    return *factory;
}

}  // namespace sonelle
