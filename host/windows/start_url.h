// The start page's URL from config.ini's PATH and PAGE: as given, or below the program
// folder when PATH starts with a full stop.
#pragma once

#include <filesystem>
#include <string>

namespace halvane {

// PATH + PAGE when PATH does not start with "."; otherwise a file URL (percent-encoded)
// of appFolder + PATH from its third character + PAGE, backslashes read as separators;
// a "?" or "#" part of PAGE is kept as the URL's query or fragment.
std::string StartUrl(const std::string& path, const std::string& page, const std::filesystem::path& appFolder);

// The URLs the main window's interception drops instead of opening them in a child.
bool IsIgnoredUrl(const std::string& url);

}  // namespace halvane
