/*
 * Resolves a class to its server library through the registry store, loads the library with dlopen
 * and calls its DllGetClassObject. Both createInstance overloads depend on getClassObject: one
 * first turns a name into a CLSID, and the other asks the returned factory for the object. Each
 * failure the loader detects goes through fail, which sets this thread's error info with the
 * description before the code is returned.
 */
#include "platform/com/loader.h"

#include <dlfcn.h>

#include <string>

#include "platform/com/error_info.h"
#include "platform/registry/com_registration.h"
#include "platform/registry/registry_store.h"

namespace com {

namespace {

HRESULT fail(HRESULT code, const std::string& description) {
    return reportError(code, {description, "ClassLoader", IClassFactory::kIid, {}, 0});
}

}  // namespace

std::optional<CLSID> ClassLoader::clsidFromProgId(std::string_view progId) const {
    try {
        auto text = platform::registry::findClassIdByProgId(store_, progId);
        if (!text) return std::nullopt;
        // A malformed class id stored under the ProgID also yields nullopt, because parseGuid
        // rejects it.
        return parseGuid(*text);
    } catch (const platform::registry::RegistryError&) {
        return std::nullopt;
    }
}

HRESULT ClassLoader::getClassObject(REFCLSID clsid, REFIID iid, void** object) const {
    if (!object) return E_POINTER;
    *object = nullptr;
    std::optional<platform::registry::InprocServerEntry> server;
    try {
        server = platform::registry::findInprocServer(store_, formatGuid(clsid));
    } catch (const platform::registry::RegistryError& e) {
        return fail(REGDB_E_READREGDB, e.what());
    }
    if (!server) return fail(REGDB_E_CLASSNOTREG, "class " + formatGuid(clsid) + " is not registered");
    const std::string path = server->server.string();

    // RTLD_NODELETE: objects and factories may outlive any bookkeeping of ours, so the
    // library stays mapped for the life of the process.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE);
    if (!library) {
        // The dynamic loader's own message is used when one exists; the generic "cannot load" text
        // is only a fallback.
        const char* why = ::dlerror();
        return fail(CO_E_DLLNOTFOUND, why ? why : "cannot load " + path);
    }
    auto entry = reinterpret_cast<DllGetClassObjectFn>(::dlsym(library, "DllGetClassObject"));
    if (!entry) {
        ::dlclose(library);
        return fail(CO_E_ERRORINDLL, path + " has no DllGetClassObject");
    }
    HRESULT h = entry(clsid, iid, object);
    ::dlclose(library);  // stays loaded (RTLD_NODELETE); only our handle goes
    return h;
}

HRESULT ClassLoader::createInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object) const {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    // IClassFactory is always requested here; the caller's iid goes to CreateInstance.
    HRESULT h = getClassObject(clsid, IClassFactory::kIid, factory.putVoid());
    if (FAILED(h)) return h;
    return factory->CreateInstance(outer, iid, object);
}

HRESULT ClassLoader::createInstance(std::string_view name, REFIID iid, void** object) const {
    if (!object) return E_POINTER;
    *object = nullptr;
    // A leading '{' always selects class-id parsing, so a malformed braced string gives
    // CO_E_CLASSSTRING without any ProgID lookup.
    std::optional<CLSID> clsid = name.starts_with('{') ? parseGuid(name) : clsidFromProgId(name);
    if (!clsid) return fail(CO_E_CLASSSTRING, "unknown class \"" + std::string(name) + "\"");
    // Instances created by name are never aggregated, so the outer object is null.
    return createInstance(*clsid, nullptr, iid, object);
}

}  // namespace com
