/*
 * Scans a program's arguments for switch words and picks one start mode. Matching ignores case for
 * ASCII letters only, after one leading '/' or '-'; the switch checks run in a fixed order, so
 * with both /REGSERVER and -embedding given, Automation wins.
 */
#include "platform/registry/server_start_mode.h"

#include <algorithm>

namespace platform::registry {
namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool hasSwitch(const std::vector<std::string_view>& args, std::string_view name) {
    return std::any_of(args.begin(), args.end(), [&](std::string_view arg) {
        // Size above 1 skips a bare "/" or "-"; "--regserver" does not match, since only one sign
        // is stripped.
        return arg.size() > 1 && (arg[0] == '/' || arg[0] == '-') && equalsIgnoringAsciiCase(arg.substr(1), name);
    });
}

}  // namespace

ServerStartMode findServerStartMode(const std::vector<std::string_view>& args) {
    if (hasSwitch(args, "AUTOMATION") || hasSwitch(args, "EMBEDDING")) return ServerStartMode::Automation;
    if (hasSwitch(args, "REGSERVER")) return ServerStartMode::RegServer;
    if (hasSwitch(args, "UNREGSERVER")) return ServerStartMode::UnregServer;
    return ServerStartMode::Normal;
}

}  // namespace platform::registry
