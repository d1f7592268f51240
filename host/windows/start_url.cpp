/*
 * Builds the start page's URL from PATH and PAGE. Only a PATH that starts with '.' is resolved
 * against the program folder and turned into a file URL. Any query or fragment is set aside first
 * and added back after encoding.
 */
#include "host/windows/start_url.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace halvane {

std::string StartUrl(const std::string& path, const std::string& page, const std::filesystem::path& appFolder) {
    // An empty PATH, or one without a leading full stop, is simply joined to PAGE.
    if (path.empty() || path[0] != '.') return path + page;
    // The first two characters of PATH (such as ".\") are dropped; a PATH of just "." gives PAGE
    // alone. Example: PATH ".\html\", PAGE "a.htm?id=5", folder "/opt/h" gives "html\a.htm?id=5",
    // then "html/a.htm" with "?id=5" set aside.
    std::string relative = (path.size() > 2 ? path.substr(2) : std::string()) + page;
    // A query or fragment after the page ("a.htm?id=5") is the page's parameters, not
    // part of the file name: it follows the encoded file path as given.
    const size_t paramsAt = std::min(relative.find_first_of("?#"), relative.size());
    const std::string params = relative.substr(paramsAt);
    relative.resize(paramsAt);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    std::string folder = appFolder.string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string full = folder + relative;
    std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(full.c_str(), nullptr, nullptr), g_free);
    return (uri ? std::string(uri.get()) : "file://" + full) + params;
}

bool IsIgnoredUrl(const std::string& url) {
    static const char* const kIgnored[] = {"",
                                           "about:blank",
                                           "javascript:false",
                                           "javascript:false;",
                                           "javascript:void(0)",
                                           "javascript:void(0);"};
    // Only exact, case-sensitive matches are ignored.
    return std::any_of(std::begin(kIgnored), std::end(kIgnored), [&](const char* s) { return url == s; });
}

}  // namespace halvane
