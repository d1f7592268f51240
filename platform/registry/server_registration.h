#pragma once
// Runs an in-process server's own registration (DllRegisterServer) or unregistration
// (DllUnregisterServer) entry, as the comreg tool does.

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform::registry {

enum class ServerRegistrationStatus : int32_t {
    Succeeded = 0,
    CannotLoad = 3,       // the file is missing or no loadable library
    MissingEntry = 4,     // the library lacks the entry point
    EntryFailed = 5,      // the entry point returned a failing HRESULT
};

struct ServerRegistrationResult {
    ServerRegistrationStatus status;
    std::string message;  // one line, for the user
};

// Loads `library` (a path; a bare name is taken from the working folder, never from the
// loader's search path) and calls its registration or unregistration entry.
ServerRegistrationResult runServerRegistration(const std::filesystem::path& library, bool unregister);

}  // namespace platform::registry
