// The library's only exported entries, and the type library it carries (which the layer
// loads by the file its registration names).
#include "audioplayer/com/server_entries.h"
#include "audioplayer/com/sonelle_tlb.h"
#include "platform/com/library_path.h"
#include "platform/com/typelib_loader.h"

using namespace com;

namespace {

// Built from the library descriptor in sonelle_tlb.h when the library is loaded. It has internal
// linkage, so nothing outside this file can reach it.
const CarriedTypeLibrary kTypeLibrary(sonelle::kSonelleLibrary);

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                            void** object) {
    // A null out-pointer is refused before anything is written. Otherwise the pointer is cleared,
    // so each failure below leaves it null.
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only this one class is served here; any other CLSID is refused.
    if (clsid != sonelle::CLASS_QuarnAudioPlay) return CLASS_E_CLASSNOTAVAILABLE;
    return sonelle::Factory().QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return sonelle::Module().canUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    return sonelle::RegisterServer(libraryPathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    // Both entries pass the address of DllRegisterServer, so registering and unregistering resolve
    // the same library path.
    return sonelle::UnregisterServer(libraryPathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}
