/*
 * Loads a shared library with dlopen and calls its DllRegisterServer or DllUnregisterServer, an
 * entry taking nothing and returning a 32-bit code. Each outcome, whether missing file, load
 * failure, missing symbol, negative code or success, maps to one ServerRegistrationStatus with a
 * one-line message. The handle sits in a unique_ptr with LibraryCloser, so the library is closed
 * on each return, after the entry has run.
 */
#include "platform/registry/server_registration.h"

#include <cstdio>
#include <dlfcn.h>
#include <memory>

namespace platform::registry {
namespace {

using ServerEntry = int32_t (*)();

struct LibraryCloser {
    void operator()(void* handle) const { ::dlclose(handle); }
};

std::string hresultText(int32_t hr) {
    char text[16];
    // Negative codes print as unsigned hex, so -1 gives 0xFFFFFFFF.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
    return text;
}

}  // namespace

ServerRegistrationResult runServerRegistration(const std::filesystem::path& library, bool unregister) {
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // dlopen searches the library path for a name without a slash; a file argument means a file.
    std::filesystem::path file = library.has_parent_path() ? library : std::filesystem::path(".") / library;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return {ServerRegistrationStatus::CannotLoad, "cannot load " + library.string() + ": no such file"};

    ::dlerror();
    // The dlerror call before this clears any older message, so the one read on failure belongs to
    // this dlopen; RTLD_NOW resolves all symbols now, so missing dependencies fail here.
    std::unique_ptr<void, LibraryCloser> handle(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
        const char* why = ::dlerror();
        return {ServerRegistrationStatus::CannotLoad,
                "cannot load " + library.string() + ": " + (why ? why : "unknown error")};
    }
    void* symbol = ::dlsym(handle.get(), entryName);
    if (!symbol)
        return {ServerRegistrationStatus::MissingEntry,
                library.string() + " was loaded, but the entry point " + entryName + " was not found"};

    auto entry = reinterpret_cast<ServerEntry>(symbol);
    int32_t hr = entry();
    // Only negative codes count as failure; zero and positive codes succeed.
    if (hr < 0)
        return {ServerRegistrationStatus::EntryFailed,
                std::string(entryName) + " in " + library.string() + " failed with code " + hresultText(hr)};
    return {ServerRegistrationStatus::Succeeded, std::string(entryName) + " in " + library.string() + " succeeded"};
}

}  // namespace platform::registry
