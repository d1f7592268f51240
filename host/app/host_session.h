// The running host put together: the browser context with its allow-list, the GTK
// desktop and the window logic, in start-up order (the toolkit must be up).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/gtk/gtk_desktop.h"
#include "host/windows/halvane_app.h"
#include "platform/browser/browser_context.h"
#include "platform/hid/hidraw_system.h"

namespace halvane {

// The start page's origin (its folder for a file page), every page under the program's
// folder, and the origins the settings list.
std::vector<std::string> AllowedPageOrigins(const std::string& startUrl, const std::filesystem::path& appFolder,
                                            const std::vector<std::string>& listed);

// The database's connection string as the configured build forms it, [Data]'s keys read
// anew on each call. [Data] Path may be relative to the program folder or in page form.
std::function<std::string()> DataConnectionString(const std::filesystem::path& appFolder,
                                                  const StartupConfig& config);

class HostSession {
public:
    HostSession(platform::EventLoop& loop, const std::filesystem::path& appFolder, StartupConfig config);

    HalvaneApp& app() { return app_; }
    platform::browser::BrowserContext& browser() { return context_; }

private:
    platform::browser::BrowserContext context_;
    GtkDesktop desktop_;
    platform::hid::HidrawSystem hid_;
    HalvaneApp app_;
};

}  // namespace halvane
