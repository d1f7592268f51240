#include "platform/browser/origin_policy.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

namespace platform::browser {
namespace {

// Lets a GUri be released by g_uri_unref when its pointer goes away, so every early return frees
// the parse.
struct UriDeleter {
    void operator()(GUri* u) const { g_uri_unref(u); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

// The copy supplies the NUL-terminated string g_uri_parse needs; the result is null when GLib
// rejects the text, such as a relative URL, and the error detail is not kept.
UriPtr parse(std::string_view url) {
    std::string s(url);
    return UriPtr(g_uri_parse(s.c_str(), G_URI_FLAGS_NONE, nullptr));
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return s;
}

int32_t defaultPort(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return -1;
}

std::optional<std::string> webOrigin(GUri* uri) {
    const char* host = g_uri_get_host(uri);
    if (!host || !*host) return std::nullopt;
    const std::string scheme = lower(g_uri_get_scheme(uri));
    int32_t port = g_uri_get_port(uri);
    if (port < 0) port = defaultPort(scheme);
    return scheme + "://" + lower(host) + ":" + std::to_string(port);
}

// The decoded path of a local file URL, refused when it could step out of a folder.
std::optional<std::string> filePath(GUri* uri) {
    const char* host = g_uri_get_host(uri);
    // Only an empty host or "localhost", in any case, names this machine; any other host is
    // refused.
    if (host && *host && g_ascii_strcasecmp(host, "localhost") != 0) return std::nullopt;
    std::string path = g_uri_get_path(uri);
    // The path is compared as text later, so a decoded %00 that would embed a NUL is refused here.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    // The padding catches a trailing "." or ".." too: "/a/.." becomes "/a/../" and is refused.
    // "//" is refused so that one folder cannot be spelled two ways.
    const std::string padded = path + "/";
    if (padded.find("/../") != std::string::npos || padded.find("/./") != std::string::npos ||
        path.find("//") != std::string::npos) {
        return std::nullopt;
    }
    return path;
}

// Where a local path really is: symbolic links resolved as far as the path exists (a folder
// keeps its final "/"); nullopt when that cannot be told.
std::optional<std::string> realLocation(const std::string& path) {
    // The slash is stripped before resolving and added back afterwards, so "/opt/app/" still ends
    // in "/". The root "/" is passed through unchanged.
    const bool folder = path.size() > 1 && path.back() == '/';
    std::error_code error;
    std::string real =
        std::filesystem::weakly_canonical(folder ? path.substr(0, path.size() - 1) : path, error).string();
    // weakly_canonical resolves the part of the path that exists and treats the rest lexically.
    if (error || real.empty()) return std::nullopt;
    if (folder && real.back() != '/') real += '/';
    return real;
}

}  // namespace

OriginPolicy::OriginPolicy(const std::vector<std::string>& rules) {
    for (const std::string& rule : rules) {
        UriPtr uri = parse(rule);
        if (!uri) continue;
        if (lower(g_uri_get_scheme(uri.get())) == "file") {
            std::optional<std::string> path = filePath(uri.get());
            if (!path) continue;
            // Cutting after the last "/" turns "/opt/app/index.html" into "/opt/app/" and leaves
            // "/opt/app/" unchanged.
            std::string folder = path->substr(0, path->rfind('/') + 1);
            // When resolution fails, the spelled folder is kept as both its path and its real
            // location.
            std::string real = realLocation(folder).value_or(folder);
            folders_.push_back(Folder{std::move(folder), std::move(real)});
        } else if (std::optional<std::string> origin = webOrigin(uri.get())) {
            origins_.push_back(*origin);
        }
    }
}

// An unparsable URL, or a web origin not exactly in the list, gives false; a file URL needs a
// non-empty folderOf.
bool OriginPolicy::allows(std::string_view url) const {
    UriPtr uri = parse(url);
    if (!uri) return false;
    if (lower(g_uri_get_scheme(uri.get())) == "file") return !folderOf(url).empty();
    std::optional<std::string> origin = webOrigin(uri.get());
    return origin && std::find(origins_.begin(), origins_.end(), *origin) != origins_.end();
}

std::string OriginPolicy::folderOf(std::string_view fileUrl) const {
    UriPtr uri = parse(fileUrl);
    if (!uri || lower(g_uri_get_scheme(uri.get())) != "file") return {};
    std::optional<std::string> path = filePath(uri.get());
    if (!path) return {};
    // A folder holds the file by the URL's spelling and by what the file really is: a
    // symbolic link inside the folder may lead out of it.
    std::optional<std::string> real;
    std::string widest;
    for (const Folder& folder : folders_) {
        // The spelled path is checked first. Resolution runs at most once, only when some folder
        // matches, and a failure refuses the URL outright.
        if (path->compare(0, folder.path.size(), folder.path) != 0) continue;
        if (!real && !(real = realLocation(*path))) return {};
        // Of the folders holding the file both ways, the shortest spelled path wins: with "/opt/"
        // and "/opt/app/" both allowed, "/opt/app/a.html" gets "/opt/".
        if (real->compare(0, folder.real.size(), folder.real) == 0 &&
            (widest.empty() || folder.path.size() < widest.size()))
            widest = folder.path;
    }
    return widest;
}

std::vector<std::string> OriginPolicy::rules() const {
    // Web origins come first, then each folder as an encoded file URL; a folder GLib cannot turn
    // into a URL is left out.
    std::vector<std::string> out = origins_;
    for (const Folder& folder : folders_) {
        std::string rule = folderRule(folder.path);
        if (!rule.empty()) out.push_back(std::move(rule));
    }
    return out;
}

std::string OriginPolicy::folderRule(std::string_view folder) {
    std::string path(folder);
    // The trailing slash makes the URL name the folder itself rather than a file in it.
    if (path.empty() || path.back() != '/') path += '/';
    gchar* url = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!url) return {};
    std::string rule(url);
    g_free(url);
    return rule;
}

std::string OriginPolicy::originOf(std::string_view url) {
    UriPtr uri = parse(url);
    if (!uri) return {};
    if (lower(g_uri_get_scheme(uri.get())) == "file") return filePath(uri.get()) ? "file://" : "";
    return webOrigin(uri.get()).value_or(std::string());
}

std::string OriginPolicy::ruleFor(std::string_view startUrl) {
    UriPtr uri = parse(startUrl);
    if (!uri) return {};
    // A file start page keeps its full URL, which the constructor later cuts back to its folder.
    if (lower(g_uri_get_scheme(uri.get())) == "file") return std::string(startUrl);
    std::optional<std::string> origin = webOrigin(uri.get());
    return origin ? *origin : std::string();
}

}  // namespace platform::browser
