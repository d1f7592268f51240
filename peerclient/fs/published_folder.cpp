/*
 * Resolves peer paths beneath a folder descriptor one component at a time. nativeParts turns a
 * CP936 path into native UTF-8 names, and walk opens each folder in turn with O_NOFOLLOW, choosing
 * each name through matchingName's case-insensitive lookup and, on request, creating folders that
 * are absent. Each public method walks to the parent of the last part, matches the last name again
 * and inspects it with fstatat without following links. It then acts on that same parent
 * descriptor. Walked.missing separates absent paths from refused ones so that callers can answer
 * them differently.
 */
#include "peerclient/fs/published_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "peerclient/fs/cp936_path.h"
#include "peerclient/fs/local_files.h"

namespace tarnlink::fs {
namespace {

using Parts = std::vector<std::string>;

// The native names of a peer path's parts; nothing when a part leaves the folder, names a
// drive or holds a character Windows does not allow in names.
std::optional<Parts> nativeParts(const std::string& path) {
    Parts out;
    for (const std::string& part : splitCp936Path(path)) {
        // "." is dropped, but ".." refuses the whole path rather than climbing, so "a\..\b" gives
        // nothing and no part can step above the root.
        if (part == ".") continue;
        if (part == "..") return std::nullopt;
        const auto utf8 = cp936ToUtf8(part);
        // '/' is refused because in a native name it would split one peer part into two
        // components; ':' keeps out drive names.
        if (!utf8 || utf8->find_first_of(":*?\"<>|/") != std::string::npos) return std::nullopt;
        for (char c : *utf8) {
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        }
        out.push_back(*utf8);
    }
    return out;
}

// Windows peers name files without regard to case: an exact name wins, else the one entry
// that matches it case-insensitively, else the name as given (it may be created).
std::string matchingName(int folder, const std::string& name) {
    struct stat st {};
    // An exact entry of any kind, including a link, is taken without listing the folder.
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    // A fresh descriptor feeds fdopendir because closedir closes it; release hands it over only
    // once the DIR exists, so on failure UniqueFd still closes it.
    UniqueFd listFd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = listFd ? ::fdopendir(listFd.get()) : nullptr;
    if (!dir) return name;
    listFd.release();
    std::string found;
    int matches = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            ++matches;
        }
    }
    ::closedir(dir);
    // No match or several matches give the name unchanged; for example, asking for "A.TXT" when
    // "a.txt" and "A.txt" both exist keeps "A.TXT".
    return matches == 1 ? found : name;
}

bool isLink(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

struct Walked {
    UniqueFd folder;
    bool missing = false;  // a part does not exist (or is a file); otherwise refused
};

// Opens the folder named by the first count parts, never through a link.
Walked walk(int root, const Parts& parts, size_t count, bool create) {
    Walked w;
    // The walk starts from a descriptor of its own, so root_ stays open and a count of 0 yields
    // the root itself.
    w.folder = UniqueFd(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (size_t k = 0; k < count && w.folder; ++k) {
        const std::string name = matchingName(w.folder.get(), parts[k]);
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(w.folder.get(), name.c_str(), kFlags);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST can come from a dangling link; the reopen still uses O_NOFOLLOW, so such a
            // link is refused.
            if (::mkdirat(w.folder.get(), name.c_str(), 0777) == 0 || errno == EEXIST) {
                next = ::openat(w.folder.get(), name.c_str(), kFlags);
            }
        }
        if (next < 0) {
            const int error = errno;
            // The isLink check counts a link as refused whatever error the open reports; a regular
            // file midway counts as missing.
            w.missing = (error == ENOENT || error == ENOTDIR) && !isLink(w.folder.get(), name);
            w.folder.reset();
            return w;
        }
        w.folder = UniqueFd(next);
    }
    return w;
}

}  // namespace

std::optional<PublishedFolder> PublishedFolder::open(const std::string& native) {
    // No O_NOFOLLOW here: only the peer's part of the path is walked without links.
    UniqueFd root(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return std::nullopt;
    return PublishedFolder(std::move(root));
}

PublishedFolder::Entry PublishedFolder::examine(const std::string& path) const {
    const auto parts = nativeParts(path);
    if (!parts) return {Kind::kRefused};
    // A path of only "." parts, or the empty path, names the published folder.
    if (parts->empty()) return {Kind::kFolder};
    const Walked parent = walk(root_.get(), *parts, parts->size() - 1, false);
    if (!parent.folder) return {parent.missing ? Kind::kMissing : Kind::kRefused};
    const std::string name = matchingName(parent.folder.get(), parts->back());
    struct stat st {};
    if (::fstatat(parent.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {Kind::kMissing};
    if (S_ISDIR(st.st_mode)) return {Kind::kFolder};
    if (!S_ISREG(st.st_mode)) return {Kind::kRefused};
    // Writability comes from the owner write bit alone.
    return {Kind::kFile, st.st_size, (st.st_mode & S_IWUSR) != 0};
}

std::optional<std::string> PublishedFolder::listing(const std::string& path) const {
    const auto parts = nativeParts(path);
    if (!parts) return std::nullopt;
    const Walked folder = walk(root_.get(), *parts, parts->size(), false);
    if (!folder.folder) return std::nullopt;
    return listDirText(folder.folder.get());
}

bool PublishedFolder::makeFolder(const std::string& path) const {
    const auto parts = nativeParts(path);
    // An empty path walks to the root and gives true.
    return parts && walk(root_.get(), *parts, parts->size(), true).folder;
}

bool PublishedFolder::removeFolder(const std::string& path) const {
    const auto parts = nativeParts(path);
    if (!parts || parts->empty()) return false;
    const Walked parent = walk(root_.get(), *parts, parts->size() - 1, false);
    // A missing parent leaves no folder to remove, so that counts as success; a refused parent
    // gives false.
    if (!parent.folder) return parent.missing;
    const std::string name = matchingName(parent.folder.get(), parts->back());
    struct stat st {};
    if (::fstatat(parent.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    if (S_ISLNK(st.st_mode)) return false;
    if (!S_ISDIR(st.st_mode)) return true;
    // The result of deleteDirTree is ignored; the second fstatat decides.
    deleteDirTree(parent.folder.get(), name);
    return ::fstatat(parent.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode);
}

PublishedFolder::Deleted PublishedFolder::deleteFile(const std::string& path) const {
    const auto parts = nativeParts(path);
    if (!parts) return Deleted::kMissing;
    if (parts->empty()) return Deleted::kFailed;  // the published folder itself
    const Walked parent = walk(root_.get(), *parts, parts->size() - 1, false);
    // Refused and missing parents are both answered as missing.
    if (!parent.folder) return Deleted::kMissing;
    const std::string name = matchingName(parent.folder.get(), parts->back());
    struct stat st {};
    if (::fstatat(parent.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) {
        return Deleted::kMissing;
    }
    // A folder or a read-only file is not deleted (as on the peer's own system).
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return Deleted::kFailed;
    return ::unlinkat(parent.folder.get(), name.c_str(), 0) == 0 ? Deleted::kDeleted : Deleted::kFailed;
}

UniqueFd PublishedFolder::openFile(const std::string& path) const {
    const auto parts = nativeParts(path);
    if (!parts || parts->empty()) return {};
    const Walked parent = walk(root_.get(), *parts, parts->size() - 1, false);
    if (!parent.folder) return {};
    const std::string name = matchingName(parent.folder.get(), parts->back());
    // Non-blocking: a FIFO would otherwise hang here; it is refused below anyway.
    UniqueFd file(::openat(parent.folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // fstat checks the descriptor just opened, so the test is made on the very file that is
    // returned.
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return file;
}

std::optional<PublishedFolder::Destination> PublishedFolder::destination(const std::string& path) const {
    const auto parts = nativeParts(path);
    if (!parts || parts->empty()) return std::nullopt;
    Walked parent = walk(root_.get(), *parts, parts->size() - 1, true);
    if (!parent.folder) return std::nullopt;
    std::string name = matchingName(parent.folder.get(), parts->back());
    struct stat st {};
    // An absent name is accepted because the file is to be created; only an existing entry that is
    // not a regular file is refused.
    if (::fstatat(parent.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    // The caller creates the file relative to the walked folder descriptor, never through a path
    // string.
    return Destination{std::move(parent.folder), std::move(name)};
}

}  // namespace tarnlink::fs
