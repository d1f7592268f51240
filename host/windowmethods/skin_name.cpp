#include "host/windowmethods/skin_name.h"

#include <glib.h>

namespace halvane {

bool IsValidSkinName(std::string_view name) {
    if (name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr);
}

std::optional<std::filesystem::path> SkinFilePath(const std::filesystem::path& appFolder, std::string_view name) {
    if (name.empty() || !IsValidSkinName(name)) return std::nullopt;
    return appFolder / "SKINS" / std::filesystem::path(std::string(name));
}

}  // namespace halvane
