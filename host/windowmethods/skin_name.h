// SetFormSkin's page-given skin name: a plain file name inside the SKINS folder, nothing
// that could leave it or break the config.ini line it is written to.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace halvane {

// True for a name with no "/" or "\", not "." or "..", without control characters and in
// valid UTF-8. The empty name is allowed: it means no skin.
bool IsValidSkinName(std::string_view name);

// appFolder/SKINS/name with each of the two found in any letter case, as the program's
// Windows file names were; what does not exist is kept as written.
std::filesystem::path FindSkinFile(const std::filesystem::path& appFolder, std::string_view name);

// FindSkinFile for a valid, non-empty name; none otherwise.
std::optional<std::filesystem::path> SkinFilePath(const std::filesystem::path& appFolder, std::string_view name);

}  // namespace halvane
