// A minimal in-process server for the comreg tests: registers its own path under a test
// class id; COMREG_TEST_HRESULT (hex) makes registration fail with that code.

#include "platform/registry/registry_store.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>

namespace {

// Same class key the comreg test reads back.
constexpr const char* kClassKey = "CLSID\\{0A1B2C3D-0000-4000-8000-00000000C0DE}";

// Parses the environment value as hex into an unsigned number and casts it to int32_t. For
// example, "80070005" becomes negative and is returned as a failure, while an unset variable gives
// 0 and registration goes ahead.
int32_t scriptedResult() {
    const char* text = std::getenv("COMREG_TEST_HRESULT");
    return text ? static_cast<int32_t>(std::strtoul(text, nullptr, 16)) : 0;
}

}  // namespace

// A scripted negative result is returned before the registry is touched, so a failing run leaves
// no file behind.
extern "C" int32_t DllRegisterServer() {
    if (int32_t hr = scriptedResult(); hr < 0) return hr;
    // dladdr on one of this library's own symbols yields the file this library was loaded from.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || !info.dli_fname)
        return static_cast<int32_t>(0x80004005);
    char path[PATH_MAX];
    // realpath makes the stored path canonical, matching fs::canonical in the test.
    if (!::realpath(info.dli_fname, path)) return static_cast<int32_t>(0x80004005);
    try {
        // All three values go in one update, so a thrown error leaves none of them written and is
        // reported as the failure code below.
        platform::registry::RegistryStore().update([&](platform::registry::RegistryEditor& editor) {
            editor.write(kClassKey, "", "Comreg Test Server");
            editor.write(std::string(kClassKey) + "\\InprocServer32", "", path);
            editor.write(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel", "Apartment");
        });
    } catch (...) {
        return static_cast<int32_t>(0x80004005);
    }
    return 0;
}

#ifndef COMREG_TEST_WITHOUT_UNREGISTER
// Compiled out in the partial server build, so comreg finds no unregister entry there.
extern "C" int32_t DllUnregisterServer() {
    try {
        platform::registry::RegistryStore().removeTree(kClassKey);
    } catch (...) {
        return static_cast<int32_t>(0x80004005);
    }
    return 0;
}
#endif
