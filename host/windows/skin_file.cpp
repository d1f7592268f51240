/*
 * Passes the folder and skin name unchanged to FindSkinFile, which does the lookup.
 */
#include "host/windows/skin_file.h"

#include "host/windowmethods/skin_name.h"

namespace halvane {

std::filesystem::path SkinFile(const std::filesystem::path& appFolder, const std::string& skin) {
    return FindSkinFile(appFolder, skin);
}

}  // namespace halvane
