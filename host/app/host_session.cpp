/*
 * Assembles a running host from its settings: the browser options carry the external member names
 * and the page allow-list, the database path is resolved once, and the connection string is
 * rebuilt on each request. HostSession builds its members in declaration order, then hands the
 * loop to the browser context and attaches the window logic to the desktop.
 */
#include "host/app/host_session.h"

#include "host/database/connection_config.h"
#include "host/external/my_external_interface.h"
#include "host/windows/start_url.h"
#include "platform/browser/origin_policy.h"
#include "platform/paths/page_path_mapper.h"

namespace halvane {

namespace {

platform::browser::BrowserOptions browserOptions(const std::filesystem::path& appFolder, const StartupConfig& config) {
    platform::browser::BrowserOptions options;
    for (const com::MemberDesc& m : kMyExternalMembers) options.externalMembers.emplace_back(m.name);
    std::string startUrl = StartUrl(config.AppConfig.PATH, config.AppConfig.PAGE, appFolder);
    options.allowedOrigins = AllowedPageOrigins(startUrl, appFolder, config.AllowedOrigins);
    return options;
}

// An absolute [Data] Path is returned unchanged; any other is mapped through the configured drive
// roots against the program folder.
std::string databaseFile(const std::filesystem::path& appFolder, const StartupConfig& config) {
    if (std::filesystem::path(config.DatabasePath).is_absolute()) return config.DatabasePath;
    try {
        platform::paths::PagePathMapper paths(platform::paths::DriveTable(config.DriveRoots), appFolder);
        return paths.nativePath(config.DatabasePath).string();
    } catch (const std::exception&) {
        return config.DatabasePath;  // the connection then fails with the path as written
    }
}

}  // namespace

std::function<std::string()> DataConnectionString(const std::filesystem::path& appFolder,
                                                  const StartupConfig& config) {
    // The type and resolved file are fixed when this is called, while [Data]'s keys are read again
    // each time the returned function runs.
    return [appFolder, type = config.DatabaseType, file = databaseFile(appFolder, config)] {
        return GetConnectionString(type, file, [&appFolder](std::string_view key) {
            return ReadKey(appFolder, "Data", key, "");
        });
    };
}

std::vector<std::string> AllowedPageOrigins(const std::string& startUrl, const std::filesystem::path& appFolder,
                                            const std::vector<std::string>& listed) {
    std::vector<std::string> rules;
    // Rules keep this order: start page origin (skipped when empty), program folder, then listed
    // entries as given.
    if (!startUrl.empty()) rules.push_back(platform::browser::OriginPolicy::ruleFor(startUrl));
    rules.push_back(platform::browser::OriginPolicy::folderRule(appFolder.string()));
    rules.insert(rules.end(), listed.begin(), listed.end());
    return rules;
}

// Members are built in declaration order, so context_ and hid_ exist before desktop_ and app_ take
// references to them.
HostSession::HostSession(platform::EventLoop& loop, const std::filesystem::path& appFolder, StartupConfig config)
    : context_(browserOptions(appFolder, config)),
      desktop_(context_, loop),
      hid_(loop),
      app_(loop, desktop_, appFolder, config, DataConnectionString(appFolder, config), &hid_) {
    context_.useEventLoop(loop);
    // Attaching happens only here, once app_ is fully constructed.
    desktop_.attach(app_);
}

}  // namespace halvane
