/*
 * Maps config.ini onto the start-up settings and back through PrivateProfile. ReadConfig loads the
 * file once, turning an unreadable file into an empty profile with a warning. It then fills
 * TCONFIG from the URL, FORM and USERINFO sections, adds the database, drive-root and origin
 * settings, and lastly checks whether a stored password is readable by other users. WriteConfig
 * loads with PrivateProfile::load directly, so read failures reach the caller; it overwrites only
 * the TCONFIG keys and saves the whole profile. ReadKey reloads the file on every call, so edits
 * made while the program runs are seen.
 */
#include "host/config/config.h"

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/config/private_profile.h"
#include "host/config/profile_error.h"

namespace halvane {

namespace {

// A config.ini that cannot be read gives the defaults, like a missing one.
PrivateProfile loadOrEmpty(const std::filesystem::path& file, std::ostream& warnings) {
    // A missing file is not an error here, because load returns an empty profile for it; the
    // warning appears only for a file that exists but fails to read.
    try {
        return PrivateProfile::load(file);
    } catch (const ProfileError& e) {
        warnings << "warning: " << e.what() << "; using default settings\n";
        return PrivateProfile{};
    }
}

// HOME is tried first and ignored when empty, then the password entry of the real user id, and the
// filesystem root is the last fallback.
std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// Only spaces and tabs are trimmed, not other whitespace.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

void readDriveRoots(const PrivateProfile& ini, const std::filesystem::path& appPath, StartupConfig& config,
                    std::ostream& warnings) {
    // The defaults go in first, so a [Paths] entry for C or Z overrides them. readSection drops
    // repeats of the same name only, so "c=/a" followed by "C:=/b" gives both entries, and the
    // later one wins: C=/b.
    config.DriveRoots['C'] = homeFolder();
    config.DriveRoots['Z'] = "/";
    for (const auto& [key, value] : ini.readSection("Paths")) {
        // One letter, optionally followed by a colon: "d" and "D:" qualify, but "DD" and "1:" do
        // not.
        const bool letter = (key.size() == 1 || (key.size() == 2 && key[1] == ':')) && std::isalpha(
                                static_cast<unsigned char>(key[0]));
        if (!letter || value.empty()) {
            warnings << "warning: ignoring [Paths] entry \"" << key << "\" (expected a drive letter and a folder)\n";
            continue;
        }
        std::filesystem::path root(value);
        // Relative roots hang below the program folder: appPath /opt/app/ with value data gives
        // /opt/app/data.
        if (root.is_relative()) root = appPath / root;
        // Stored under the upper-case letter, so d and D share one slot.
        config.DriveRoots[static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])))] = root;
    }
}

// Splits on commas, trims blanks and drops empty items: " a, ,b " gives {"a", "b"}, and an empty
// list gives none.
std::vector<std::string> splitOrigins(std::string_view list) {
    std::vector<std::string> origins;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view item = trimBlanks(list.substr(0, comma));
        if (!item.empty()) origins.emplace_back(item);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return origins;
}

// Checks only when a non-empty Pwd is present. A failing stat skips the warning silently. Only the
// group and other read bits count, so mode 0640 warns and 0600 does not.
void warnIfPasswordExposed(const PrivateProfile& ini, const std::filesystem::path& file, std::ostream& warnings) {
    const auto password = ini.readString("Data", "Pwd");
    if (!password || password->empty()) return;
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return;
    if (st.st_mode & (S_IRGRP | S_IROTH)) {
        warnings << "warning: " << file.string()
                 << " holds the database password and other users can read it; restrict it with chmod 600\n";
    }
}

// Keeps the low eight bits of the two's-complement value, so 257 becomes 1 and -1 becomes 255;
// out-of-range ini values wrap rather than clamp.
uint8_t lowByte(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF); }

}  // namespace

std::filesystem::path ConfigFilePath(const std::filesystem::path& appPath) { return appPath / "config.ini"; }

StartupConfig ReadConfig(const std::filesystem::path& appPath, std::ostream& warnings) {
    const auto file = ConfigFilePath(appPath);
    // Every key below is read from this one loaded profile, so all settings come from the same
    // state of the file.
    const PrivateProfile ini = loadOrEmpty(file, warnings);
    StartupConfig config;
    TCONFIG& c = config.AppConfig;
    c.PATH = ini.readString("URL", "PATH", "");
    c.PAGE = ini.readString("URL", "PAGE", "");
    c.PATH2 = ini.readString("URL", "PATH2", "");
    c.PAGE2 = ini.readString("URL", "PAGE2", "");
    // Integer keys accept decimal, 0x or $ hex; a value that does not parse gives the default
    // here, not zero.
    c.MAXICON = lowByte(ini.readInteger("FORM", "MAXICON", 1));
    c.MINICON = lowByte(ini.readInteger("FORM", "MINICON", 1));
    c.SHOWINTASK = lowByte(ini.readInteger("FORM", "SHOWINTASK", 0));
    c.BORDERSTYLE = lowByte(ini.readInteger("FORM", "BORDERSTYLE", 0));
    c.AUTOHIDE = lowByte(ini.readInteger("FORM", "AUTOHIDE", 0));
    c.STAYONTOP = lowByte(ini.readInteger("FORM", "STAYONTOP", 0));
    c.WINDOWSTATE = lowByte(ini.readInteger("FORM", "WINDOWSTATE", 0));
    c.POSITION = lowByte(ini.readInteger("FORM", "POSITION", 0));
    c.LEFT = ini.readInteger("FORM", "LEFT", 0);
    c.TOP = ini.readInteger("FORM", "TOP", 0);
    c.WIDTH = ini.readInteger("FORM", "WIDTH", 0);
    c.HEIGHT = ini.readInteger("FORM", "HEIGHT", 0);
    c.SKIN = ini.readString("FORM", "SKIN", "");
    c.AREACODE = ini.readString("USERINFO", "AREACODE", "");
    config.DatabaseType = ini.readString("Data", "Type", "access");
    config.DatabasePath = ini.readString("Data", "Path", (appPath / "CTI002.mdb").string());
    readDriveRoots(ini, appPath, config, warnings);
    config.AllowedOrigins = splitOrigins(ini.readString("Security", "AllowedOrigins", ""));
    // Runs on the file path rather than the profile, because the permission bits come from the
    // file itself.
    warnIfPasswordExposed(ini, file, warnings);
    return config;
}

StartupConfig ReadConfig(const std::filesystem::path& appPath) { return ReadConfig(appPath, std::cerr); }

void WriteConfig(const std::filesystem::path& appPath, const TCONFIG& c) {
    const auto file = ConfigFilePath(appPath);
    // Unlike ReadConfig, a failed read throws here instead of using an empty profile, so a file
    // that exists but cannot be read is never replaced by one holding only these keys.
    PrivateProfile ini = PrivateProfile::load(file);
    // Decimal output, which readInteger parses back to the same value.
    auto number = [](int32_t value) { return std::to_string(value); };
    ini.writeString("URL", "PATH", c.PATH);
    ini.writeString("URL", "PAGE", c.PAGE);
    ini.writeString("URL", "PATH2", c.PATH2);
    ini.writeString("URL", "PAGE2", c.PAGE2);
    ini.writeString("FORM", "MAXICON", number(c.MAXICON));
    ini.writeString("FORM", "MINICON", number(c.MINICON));
    ini.writeString("FORM", "SHOWINTASK", number(c.SHOWINTASK));
    ini.writeString("FORM", "BORDERSTYLE", number(c.BORDERSTYLE));
    ini.writeString("FORM", "AUTOHIDE", number(c.AUTOHIDE));
    ini.writeString("FORM", "STAYONTOP", number(c.STAYONTOP));
    ini.writeString("FORM", "WINDOWSTATE", number(c.WINDOWSTATE));
    ini.writeString("FORM", "POSITION", number(c.POSITION));
    ini.writeString("FORM", "LEFT", number(c.LEFT));
    ini.writeString("FORM", "TOP", number(c.TOP));
    ini.writeString("FORM", "WIDTH", number(c.WIDTH));
    ini.writeString("FORM", "HEIGHT", number(c.HEIGHT));
    ini.writeString("FORM", "SKIN", c.SKIN);
    ini.writeString("USERINFO", "AREACODE", c.AREACODE);
    // Other sections, comments and unknown keys survive, because only the keys written above
    // changed in the profile.
    ini.save(file);
}

std::string ReadKey(const std::filesystem::path& appPath, std::string_view section, std::string_view key,
                    std::string_view fallback) {
    // Same fallback as ReadConfig: an unreadable file prints a warning on stderr on each call and
    // yields the fallback.
    return loadOrEmpty(ConfigFilePath(appPath), std::cerr).readString(section, key, fallback);
}

}  // namespace halvane
