#include "platform/browser/document_condition.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace platform::browser {

std::optional<std::string> approvedDocumentCondition(const std::string& committed, const OriginPolicy& policy) {
    const std::string url = committed.substr(0, committed.find('#'));
    const size_t authority = url.find("://");
    if (authority == std::string::npos) return std::nullopt;
    // Serialised by the engine: the text is what the page's location gives; only plain
    // URL characters are put into the script.
    for (const char c : url) {
        if (c <= ' ' || c > '~' || c == '"' || c == '\\') return std::nullopt;
    }
    const std::string location = "window.location.protocol+\"//\"+window.location.host";
    if (url.compare(0, authority, "file") == 0) {
        const std::string folder = policy.folderOf(url);
        const size_t pathStart = url.find('/', authority + 3);
        if (folder.empty() || pathStart == std::string::npos) return std::nullopt;
        // The folder as the engine spells it in this URL: as many slashes into the path.
        const std::string path = url.substr(pathStart, url.find('?') - pathStart);
        // An escaped slash would make the engine's spelling and the folder part ways.
        gchar* lowered = g_ascii_strdown(path.c_str(), -1);
        const bool escapedSlash = std::strstr(lowered, "%2f") != nullptr;
        g_free(lowered);
        if (escapedSlash) return std::nullopt;
        size_t end = 0;
        for (auto slashes = std::count(folder.begin(), folder.end(), '/'); slashes > 0; --slashes) {
            end = path.find('/', end) + 1;
            if (end == 0) return std::nullopt;
        }
        const std::string low = url.substr(0, pathStart) + path.substr(0, end);
        std::string high = low;
        ++high.back();  // a '/' becomes '0': every text starting with `low` sorts below it
        const std::string here = "(" + location + "+window.location.pathname)";
        return here + " >= \"" + low + "\" && " + here + " < \"" + high + "\"";
    }
    std::string origin = url.substr(0, url.find('/', authority + 3));
    const size_t at = origin.rfind('@');
    if (at != std::string::npos) origin.erase(authority + 3, at + 1 - (authority + 3));
    return "(" + location + ") === \"" + origin + "\"";
}

}  // namespace platform::browser
