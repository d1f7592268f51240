/*
 * Builds the registry record of the Halvane type library and applies it for the program's start
 * switches. `HalvaneTypeLibrary` fills the record from the library and interface descriptors
 * compiled into the program. `HandleRegistrationSwitches` reads the start mode from the arguments,
 * then registers or unregisters inside a single store update. Whether a failure ends the program
 * or only warns depends on that mode.
 */
#include "host/external/type_library_registration.h"

#include <exception>
#include <ostream>

#include "host/external/my_external_interface.h"
#include "platform/com/guid.h"
#include "platform/registry/server_start_mode.h"

namespace halvane {

namespace registry = platform::registry;

registry::TypeLibraryRegistration HalvaneTypeLibrary(const std::filesystem::path& executable) {
    registry::TypeLibraryRegistration entry;
    entry.libid = com::formatGuid(kHalvaneLibrary.libid);
    entry.major = kHalvaneLibrary.majorVersion;
    entry.minor = kHalvaneLibrary.minorVersion;
    entry.helpString = std::string(kHalvaneLibrary.doc);
    // Stored as an absolute path, so the registry entry does not depend on the working directory
    // at start-up.
    entry.file = std::filesystem::absolute(executable);
    entry.flags = kHalvaneLibrary.flags;
    // Only the IMyExternal interface is recorded with the library.
    entry.interfaces.push_back({com::formatGuid(kMyExternalDesc.iid), std::string(kMyExternalDesc.name)});
    return entry;
}

std::optional<int> HandleRegistrationSwitches(const std::vector<std::string_view>& args,
                                              registry::RegistryStore& store,
                                              const std::filesystem::path& executable, std::ostream& errors) {
    registry::ServerStartMode mode = registry::findServerStartMode(args);
    const registry::TypeLibraryRegistration library = HalvaneTypeLibrary(executable);
    // Only the UnregServer mode removes the entry; every other mode, including a normal start,
    // registers.
    const bool unregister = mode == registry::ServerStartMode::UnregServer;
    try {
        // Registration or removal happens inside one `update` call, and any exception from it is
        // handled below.
        store.update([&](registry::RegistryEditor& editor) {
            if (unregister)
                registry::unregisterTypeLibrary(editor, library);
            else
                registry::registerTypeLibrary(editor, library);
        });
    } catch (const std::exception& e) {
        const char* what = unregister ? "unregister" : "register";
        // A switch turns a failure into exit code 1. On a normal start, the failure only produces
        // a warning and the program goes on.
        if (mode == registry::ServerStartMode::RegServer || unregister) {
            errors << "halvane: cannot " << what << " the type library: " << e.what() << '\n';
            return 1;
        }
        errors << "halvane: warning: cannot register the type library: " << e.what() << '\n';
        return std::nullopt;
    }
    // After success, a switch still ends the program with 0, while a normal start answers nothing.
    if (mode == registry::ServerStartMode::RegServer || unregister) return 0;
    return std::nullopt;
}

}  // namespace halvane
