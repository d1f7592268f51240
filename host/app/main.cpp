// halvane and halvane-odbc: registration switches first (no display needed), then the
// toolkit, the settings beside the program, the main window on the start page, and the
// loop. The two programs differ only in the database library they are linked with.
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "host/app/host_session.h"
#include "host/config/app_path.h"
#include "host/external/type_library_registration.h"
#include "platform/eventloop/glib_event_loop.h"
#include "platform/registry/registry_store.h"

namespace {

int run(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const std::filesystem::path appFolder = halvane::ExecutableFolder();
    {
        platform::registry::RegistryStore registry;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
        if (auto exitCode = halvane::HandleRegistrationSwitches(args, registry, program, std::cerr))
            return *exitCode;
    }
    if (!platform::browser::initToolkit()) {
        std::cerr << "halvane: cannot open the X11 display\n";
        return 1;
    }
    platform::GlibEventLoop loop;
    halvane::HostSession session(loop, appFolder, halvane::ReadConfig(appFolder));
    session.app().Start();
    loop.run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "halvane: " << e.what() << '\n';
        return 1;
    }
}
