// halvane: registration switches first (no display needed), then the toolkit, the
// settings beside the program, the main window on the start page, and the loop.
#include <iostream>
#include <string_view>
#include <vector>

#include "host/config/app_path.h"
#include "host/config/config.h"
#include "host/external/my_external_interface.h"
#include "host/external/type_library_registration.h"
#include "host/gtk/gtk_desktop.h"
#include "host/windows/halvane_app.h"
#include "host/windows/start_url.h"
#include "platform/browser/browser_context.h"
#include "platform/browser/origin_policy.h"
#include "platform/eventloop/glib_event_loop.h"
#include "platform/registry/registry_store.h"

namespace {

// The start page's origin, every page under the program's folder, and the listed origins.
std::vector<std::string> allowedOrigins(const std::string& startUrl, const std::filesystem::path& appFolder,
                                        const std::vector<std::string>& listed) {
    std::vector<std::string> rules;
    if (!startUrl.empty()) rules.push_back(platform::browser::OriginPolicy::ruleFor(startUrl));
    rules.push_back("file://" + appFolder.string());
    rules.insert(rules.end(), listed.begin(), listed.end());
    return rules;
}

int run(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const std::filesystem::path appFolder = halvane::ExecutableFolder();
    {
        platform::registry::RegistryStore registry;
        if (auto exitCode = halvane::HandleRegistrationSwitches(args, registry, appFolder / "halvane", std::cerr))
            return *exitCode;
    }
    if (!platform::browser::initToolkit()) {
        std::cerr << "halvane: cannot open the X11 display\n";
        return 1;
    }

    halvane::StartupConfig config = halvane::ReadConfig(appFolder);
    platform::GlibEventLoop loop;

    platform::browser::BrowserOptions options;
    std::vector<std::string> members;
    for (const com::MemberDesc& m : halvane::kMyExternalMembers) members.emplace_back(m.name);
    options.externalMembers = members;
    std::string startUrl =
        halvane::StartUrl(config.AppConfig.PATH, config.AppConfig.PAGE, appFolder);
    options.allowedOrigins = allowedOrigins(startUrl, appFolder, config.AllowedOrigins);
    platform::browser::BrowserContext context(options);
    context.useEventLoop(loop);

    halvane::GtkDesktop desktop(context);
    {
        halvane::HalvaneApp app(loop, desktop, appFolder, std::move(config));
        desktop.attach(app);
        app.Start();
        loop.run();
    }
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
