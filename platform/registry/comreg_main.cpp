// comreg [-u] library.so: registers (or with -u unregisters) an in-process server in the
// per-user registry by calling the library's own registration entry.

#include "platform/registry/server_registration.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Returns 2, so callers can return its result as the exit status.
int usage() {
    std::fputs("usage: comreg [-u] library.so\n"
               "  registers an in-process server (calls its DllRegisterServer);\n"
               "  -u unregisters it (calls its DllUnregisterServer)\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-u") {
            unregister = true;
        } else if (arg == "-h" || arg == "--help") {
            // Help prints the usage text but exits with 0.
            usage();
            return 0;
        } else if (!library && !arg.empty() && arg.front() != '-') {
            library = argv[i];
        } else {
            return usage();
        }
    }
    if (!library) return usage();

    auto result = platform::registry::runServerRegistration(library, unregister);
    bool ok = result.status == platform::registry::ServerRegistrationStatus::Succeeded;
    // The message goes to stdout on success and to stderr otherwise.
    std::fprintf(ok ? stdout : stderr, "comreg: %s\n", result.message.c_str());
    // The exit status is the numeric value of the registration status.
    return static_cast<int>(result.status);
}
