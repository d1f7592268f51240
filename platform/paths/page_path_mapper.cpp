/*
 * Maps page paths to native paths and back. resolve() does the checks, picks the drive and its
 * starting components, then splits and folds "." and ".." into a component list. nativePath joins
 * that list onto the drive root. existingNativePath walks the list on disk, falling back to a
 * case-insensitive match per component. pagePath picks the drive whose root is the longest prefix
 * of a native path and rewrites the remainder with backslashes.
 */
#include "platform/paths/page_path_mapper.h"

#include <glib.h>

#include <algorithm>

namespace platform::paths {
namespace {

namespace fs = std::filesystem;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Case-insensitive form of a file name: Unicode folding for UTF-8 names, ASCII otherwise.
std::string foldForMatch(std::string_view name) {
    // glib's casefold returns a newly allocated string, which g_free releases. A name that is not
    // valid UTF-8 is lowered only in ASCII.
    if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
        gchar* folded = g_utf8_casefold(name.data(), static_cast<gssize>(name.size()));
        std::string result(folded);
        g_free(folded);
        return result;
    }
    std::string result(name);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

// A '/' is added only when the text does not already end in one. So root "/" joined with
// {"etc","hosts"} gives "/etc/hosts". `from` lets existingNativePath append only the unmatched
// tail.
fs::path join(const fs::path& root, const std::vector<std::string>& components, size_t from = 0) {
    std::string text = root.string();
    for (size_t i = from; i < components.size(); ++i) {
        if (text.empty() || text.back() != '/') text += '/';
        text += components[i];
    }
    return text;
}

// The entry of `folder` that matches `name` without regard to case; the first in byte
// order when several do, so the answer does not depend on directory order.
std::optional<std::string> findIgnoringCase(const fs::path& folder, const std::string& name) {
    // A missing or unreadable folder gives no match. An error during iteration stops the scan and
    // keeps the best name found so far.
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    const std::string wanted = foldForMatch(name);
    std::optional<std::string> best;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::string entry = it->path().filename().string();
        // "Zeta" and "zeta" both fold to "zeta". "Zeta" is kept because 'Z' sorts before 'z' in
        // byte order.
        if (foldForMatch(entry) == wanted && (!best || entry < *best)) best = entry;
    }
    return best;
}

}  // namespace

// pageFolderPath throws NotRepresentable when no drive holds appFolder. appPagePath_ starts with a
// drive letter, so nativePath and resolve take the drive from it. They never use appDrive_'s
// default or the still-empty appComponents_.
PagePathMapper::PagePathMapper(DriveTable drives, const fs::path& appFolder) : drives_(std::move(drives)) {
    appPagePath_ = pageFolderPath(appFolder);
    appFolder_ = nativePath(appPagePath_);
    appDrive_ = appPagePath_[0];
    appComponents_ = resolve(appPagePath_).components;
}

PagePathMapper::Location PagePathMapper::resolve(std::string_view page) const {
    if (page.empty()) throw PagePathError(PagePathErrorKind::Empty, "empty path");
    if (page.find('\0') != std::string_view::npos)
        throw PagePathError(PagePathErrorKind::InvalidCharacter, "path holds a NUL character");
    // This check catches "\\server", "//server" and "\\?\" forms before any drive parsing.
    if (page.size() >= 2 && isSeparator(page[0]) && isSeparator(page[1]))
        throw PagePathError(PagePathErrorKind::UncPath, "network paths are not supported: " + inQuotes(page));

    char drive = appDrive_;
    std::vector<std::string> components;
    std::string_view rest = page;
    // "C:a" becomes drive C with rest "a", starting at the drive root. A path with no drive and no
    // leading separator starts from AppPath's components. A single leading separator keeps
    // AppPath's drive but starts at its root.
    if (page.size() >= 2 && isAsciiLetter(page[0]) && page[1] == ':') {
        drive = upper(page[0]);
        rest.remove_prefix(2);
    } else if (!isSeparator(page[0])) {
        components = appComponents_;
    }
    // A ':' left at this point is misplaced. This includes "1:\x", whose '1' is not a letter, so
    // its prefix was never stripped.
    if (rest.find(':') != std::string_view::npos)
        throw PagePathError(PagePathErrorKind::InvalidCharacter, "misplaced ':' in " + inQuotes(page));

    auto root = drives_.root(drive);
    if (!root)
        throw PagePathError(PagePathErrorKind::UnmappedDrive,
                            std::string("drive ") + drive + ": is not mapped (path " + inQuotes(page) + ")");

    // The loop runs while start <= size, so the last part is handled even when it is empty. For
    // "a//b" the parts are "a", "" and "b", and the empty one is skipped.
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = std::find_if(rest.begin() + start, rest.end(), isSeparator) - rest.begin();
        std::string_view part = rest.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        // ".." may pop components inherited from AppPath. Popping from an empty list means the
        // path climbs above the drive root.
        if (part == "..") {
            if (components.empty())
                throw PagePathError(PagePathErrorKind::AboveDriveRoot, "path climbs above its drive: " + inQuotes(page));
            components.pop_back();
            continue;
        }
        components.emplace_back(part);
    }
    return {*root, std::move(components)};
}

fs::path PagePathMapper::nativePath(std::string_view page) const {
    Location location = resolve(page);
    return join(location.root, location.components);
}

// Each component is tried as written first. symlink_status counts even a dangling link as present.
// Otherwise the folder is searched ignoring case, and with no match the remaining components are
// appended unchanged from index i.
fs::path PagePathMapper::existingNativePath(std::string_view page) const {
    Location location = resolve(page);
    fs::path current = location.root;
    for (size_t i = 0; i < location.components.size(); ++i) {
        const std::string& name = location.components[i];
        std::error_code error;
        fs::path exact = join(current, {name});
        if (fs::exists(fs::symlink_status(exact, error))) {
            current = exact;
            continue;
        }
        auto match = findIgnoringCase(current, name);
        if (!match) return join(current, location.components, i);
        current = join(current, {*match});
    }
    return current;
}

std::string PagePathMapper::pagePath(const fs::path& native) const {
    if (!native.is_absolute())
        throw PagePathError(PagePathErrorKind::NotRepresentable, "not an absolute path: " + inQuotes(native.string()));
    // The path is normalised the same way as drive roots, so the prefix tests below can compare
    // plain strings.
    std::string normal = native.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();

    char bestDrive = 0;
    size_t bestLength = 0;
    for (const auto& [letter, root] : drives_.drives()) {
        const std::string& r = root.string();
        // A path counts as under a root when it equals the root, when the root is "/", or when it
        // starts with the root followed by '/'. So "/home/user2" is not under "/home/u". For
        // "/home/u/a", both Z ("/") and C ("/home/u") match, and C wins as the longer root.
        bool under = normal == r || r == "/" || (normal.size() > r.size() && normal.compare(0, r.size(), r) == 0 &&
                                                 normal[r.size()] == '/');
        if (under && (!bestDrive || r.size() > bestLength)) {
            bestDrive = letter;
            bestLength = r.size();
        }
    }
    if (!bestDrive)
        throw PagePathError(PagePathErrorKind::NotRepresentable, "no drive holds " + inQuotes(normal));

    std::string rest = normal.substr(std::min(bestLength, normal.size()));
    // A native name containing '\' has no page form, because '\' would read as a separator.
    if (rest.find('\\') != std::string::npos)
        throw PagePathError(PagePathErrorKind::NotRepresentable, "a name holds a backslash: " + inQuotes(normal));
    std::replace(rest.begin(), rest.end(), '/', '\\');
    if (!rest.empty() && rest.front() == '\\') rest.erase(0, 1);
    return std::string(1, bestDrive) + ":\\" + rest;
}

std::string PagePathMapper::pageFolderPath(const fs::path& nativeFolder) const {
    std::string page = pagePath(nativeFolder);
    // A drive root already ends in '\' ("C:\"), so it is not doubled.
    if (page.back() != '\\') page += '\\';
    return page;
}

}  // namespace platform::paths
