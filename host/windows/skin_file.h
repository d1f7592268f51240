// Where the start-up skin lives: SKINS beside the program, names matched in any letter
// case as the program's Windows file names were.
#pragma once

#include <filesystem>
#include <string>

namespace halvane {

// appFolder/SKINS/skin with each component found in any letter case; components that do
// not exist are kept as written.
std::filesystem::path SkinFile(const std::filesystem::path& appFolder, const std::string& skin);

}  // namespace halvane
