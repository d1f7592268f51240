// config.ini: the start-up settings record, its reader and writer, and the
// per-call key reads of the database and FTP settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace halvane {

// The start-up settings, field order as stored.
struct TCONFIG {
    std::string PATH, PAGE, PATH2, PAGE2;
    uint8_t MAXICON = 1, MINICON = 1, SHOWINTASK = 0, BORDERSTYLE = 0, AUTOHIDE = 0, STAYONTOP = 0,
            WINDOWSTATE = 0, POSITION = 0;
    int32_t LEFT = 0, TOP = 0, WIDTH = 0, HEIGHT = 0;
    std::string SKIN;
    std::string AREACODE;

    bool operator==(const TCONFIG&) const = default;
};

// Everything ReadConfig takes from the file at start-up.
struct StartupConfig {
    TCONFIG AppConfig;
    std::string DatabaseType = "access";  // [Data] Type, compared case-sensitively by its users
    std::string DatabasePath;             // [Data] Path, default AppPath + "CTI002.mdb"
    // [Paths]: page drive letter (upper case) -> native root folder. Keys "C" or
    // "C:"; defaults C = the user's home folder, Z = "/"; a relative root is
    // taken below AppPath.
    std::map<char, std::filesystem::path> DriveRoots;
    // [Security] AllowedOrigins: further page origins that get the script object,
    // comma-separated in the file, blanks around each item dropped.
    std::vector<std::string> AllowedOrigins;
};

// AppPath + "config.ini".
std::filesystem::path ConfigFilePath(const std::filesystem::path& appPath);

// Reads the start-up settings. A missing or unreadable file or key gives the
// defaults. Warns on `warnings` (never showing the value) when the file holds a
// [Data] Pwd and other users may read it.
StartupConfig ReadConfig(const std::filesystem::path& appPath, std::ostream& warnings);
StartupConfig ReadConfig(const std::filesystem::path& appPath);  // warnings to stderr

// Writes every URL, FORM and USERINFO field back (integers in decimal), leaving
// all other lines as they are; creates the file when absent. Throws ProfileError
// when the file cannot be read or replaced, or a text holds CR, LF or NUL.
void WriteConfig(const std::filesystem::path& appPath, const TCONFIG& config);

// One key, read anew from the file on each call (the [Data] and [Ftp] settings).
std::string ReadKey(const std::filesystem::path& appPath, std::string_view section, std::string_view key,
                    std::string_view fallback);

}  // namespace halvane
