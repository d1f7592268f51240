// "Create by CLSID or ProgID": resolves a class through the registry store
// (CLSID\{clsid}\InprocServer32, ProgID\CLSID), loads its server library and asks the
// library's DllGetClassObject for the class factory.
#pragma once

#include <optional>
#include <string_view>

#include "platform/com/class_factory.h"

namespace platform::registry {
class RegistryStore;
}

namespace com {

// The entries every server library exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

class ClassLoader {
public:
    explicit ClassLoader(const platform::registry::RegistryStore& store) : store_(store) {}

    // The class a ProgID names; nullopt when it is not registered.
    std::optional<CLSID> clsidFromProgId(std::string_view progId) const;

    // Errors: REGDB_E_CLASSNOTREG (no InprocServer32 path), CO_E_DLLNOTFOUND (the library
    // does not load), CO_E_ERRORINDLL (no DllGetClassObject), REGDB_E_READREGDB (damaged
    // registry), or the library's own result. Each sets this thread's error info.
    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** object) const;
    HRESULT createInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object) const;
    // `name` is a "{...}" class id or a ProgID (CO_E_CLASSSTRING when neither resolves).
    HRESULT createInstance(std::string_view name, REFIID iid, void** object) const;

    template <class T>
    ComPtr<T> create(std::string_view name, HRESULT* result = nullptr) const {
        ComPtr<T> object;
        HRESULT h = createInstance(name, iidOf<T>(), object.putVoid());
        if (result) *result = h;
        return object;
    }

private:
    const platform::registry::RegistryStore& store_;
};

}  // namespace com
