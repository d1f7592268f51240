/*
 * Checks skin names and finds their files under the program folder, matching folder and file names
 * in any letter case when the exact name is absent.
 */
#include "host/windowmethods/skin_name.h"

#include <glib.h>
#include <strings.h>

#include <system_error>

namespace halvane {

namespace {

std::filesystem::path entryIn(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    // An exact match wins; a failing check or an unreadable folder falls through, and the name is
    // kept as written.
    if (std::filesystem::exists(folder / name, ec)) return folder / name;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        // The first entry that strcasecmp matches, in directory order, is taken.
        if (::strcasecmp(candidate.c_str(), name.c_str()) == 0) return it->path();
    }
    return folder / name;
}

}  // namespace

std::filesystem::path FindSkinFile(const std::filesystem::path& appFolder, std::string_view name) {
    return entryIn(entryIn(appFolder, "SKINS"), std::string(name));
}

bool IsValidSkinName(std::string_view name) {
    if (name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    // Bytes from 0x80 up are allowed only as valid UTF-8, and the empty name passes.
    return g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr);
}

std::optional<std::filesystem::path> SkinFilePath(const std::filesystem::path& appFolder, std::string_view name) {
    if (name.empty() || !IsValidSkinName(name)) return std::nullopt;
    return FindSkinFile(appFolder, name);
}

}  // namespace halvane
