#include "host/windows/skin_file.h"

#include <strings.h>

#include <system_error>

namespace halvane {

namespace {

std::filesystem::path entryIn(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    if (std::filesystem::exists(folder / name, ec)) return folder / name;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        if (::strcasecmp(candidate.c_str(), name.c_str()) == 0) return it->path();
    }
    return folder / name;
}

}  // namespace

std::filesystem::path SkinFile(const std::filesystem::path& appFolder, const std::string& skin) {
    return entryIn(entryIn(appFolder, "SKINS"), skin);
}

}  // namespace halvane
