/*
 * Turns CP936 Windows-style paths from peers into native UTF-8 paths and converts names both ways
 * with iconv. It also lists a folder as one CP936 text and deletes folder trees. PathMapper
 * resolves drive letters to native roots, with C: mapped to "/" from the start. The listing and
 * deletion work relative to open directory descriptors and do not follow symbolic links.
 */
#include "peerclient/fs/local_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <strings.h>
#include <cerrno>
#include <vector>

#include "peerclient/wire/cp936.h"

namespace tarnlink::fs {
namespace {

std::optional<std::string> convert(const char* to, const char* from, const std::string& text) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Each call opens its own converter, so no state is shared. Four output bytes per input byte
    // always cover CP936 to UTF-8, since two bytes become at most three. Too small a buffer makes
    // iconv fail and returns nullopt.
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // Invalid or truncated input gives nullopt rather than partial text.
    if (rc == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

int64_t statFileSize(const std::string& native) {
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // Files of 2 GiB or more report -1, like a missing file, so every size returned fits in
    // int32_t.
    if (st.st_size >= (int64_t{1} << 31)) return -1;
    return st.st_size;
}

std::string moduleDir() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // Returns the executable's folder with a trailing "/", or "./" when /proc/self/exe cannot be
    // read.
    if (n <= 0) return "./";
    std::string path(buffer.data(), static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

bool isDirectory(const std::string& native) {
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirPath(const std::string& native) {
    // Only prefixes that end just before a "/" are created, starting at 1 so a leading "/" never
    // asks for mkdir(""). For example, "/a/b/c" creates /a and /a/b, while "/a/b/" also creates
    // /a/b.
    for (size_t i = 1; i < native.size(); ++i) {
        if (native[i] != '/') continue;
        const std::string prefix = native.substr(0, i);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        // An existing non-folder at a prefix passes mkdir's EEXIST test but fails here.
        if (!isDirectory(prefix)) return false;
    }
    return true;
}

std::optional<std::string> cp936ToUtf8(const std::string& text) { return convert("UTF-8", "CP936", text); }
std::optional<std::string> utf8ToCp936(const std::string& text) { return convert("CP936", "UTF-8", text); }

PathMapper::PathMapper() { drives_['C'] = "/"; }

void PathMapper::mapDrive(char letter, const std::string& nativeRoot) {
    // Letters are stored uppercased, so 'd' and 'D' share one mapping.
    drives_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = nativeRoot;
}

std::optional<std::string> PathMapper::toNative(const std::string& cp936Path, const std::string& baseDir) const {
    auto utf8 = cp936ToUtf8(cp936Path);
    // The whole path is decoded first, so the byte scan below runs on UTF-8, where "\" never
    // appears inside a character.
    if (!utf8 || utf8->empty()) return std::nullopt;
    std::string path = *utf8;
    std::string root;
    // Example: with D mapped to "/mnt/d", "D:\x\y" becomes "/mnt/d/x/y". An unmapped drive letter
    // gives nullopt.
    if (path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0])) {
        auto drive = drives_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
        if (drive == drives_.end()) return std::nullopt;
        root = drive->second;
        path = path.substr(2);
    } else if (path[0] == '/') {
        root = "/";
    } else {
        root = baseDir;
    }
    std::string out = root;
    if (out.empty() || out.back() != '/') out += '/';
    for (char c : path) {
        const char sep = (c == '\\') ? '/' : c;
        // Runs of separators collapse into one. For example, root "/" with "\\a\\\\b" yields
        // "/a/b".
        if (sep == '/' && out.back() == '/') continue;
        out += sep;
    }
    return out;
}

std::optional<std::string> leafName(const std::string& cp936Name) {
    size_t start = 0;
    for (size_t i = 0; i < cp936Name.size(); ++i) {
        // CP936 trail bytes can equal '\\'; skip the second byte of each double-byte character.
        const unsigned char c = static_cast<unsigned char>(cp936Name[i]);
        if (wire::isCp936LeadByte(c) && i + 1 < cp936Name.size()) {
            ++i;
            continue;
        }
        // ":" also ends a prefix, so "C:name" yields "name".
        if (c == '\\' || c == '/' || c == ':') start = i + 1;
    }
    std::string leaf = cp936Name.substr(start);
    if (leaf.empty() || leaf == "." || leaf == "..") return std::nullopt;
    // Checked on the decoded name: a trail byte may equal "|".
    const auto utf8 = cp936ToUtf8(leaf);
    if (!utf8) return std::nullopt;
    for (char c : *utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::string("<>\"|?*").find(c) != std::string::npos) return std::nullopt;
    }
    return leaf;
}

std::optional<std::string> listDirText(int folder) {
    // Reopening "." gives fdopendir a descriptor of its own, which closedir later closes. The
    // caller's folder descriptor stays open and remains the caller's.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    struct Entry {
        std::string name;
        bool folder;
    };
    std::vector<Entry> entries;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool folder = S_ISDIR(st.st_mode);
        // Symbolic links are not followed by fstatat and are dropped along with any other
        // non-regular entry. Hidden folders are skipped, while hidden files are kept.
        if (!folder && !S_ISREG(st.st_mode)) continue;
        if (folder && name[0] == '.') continue;
        // Names containing "\", "|" or "*" are skipped because those characters are the listing's
        // own markers.
        if (name.find_first_of("\\|*") != std::string::npos) continue;
        entries.push_back({name, folder});
    }
    ::closedir(dir);
    // Sorting is case-insensitive, with byte order breaking ties, so "A" and "a" always come out
    // in the same order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int c = ::strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    std::string text;
    for (const Entry& e : entries) {
        auto cp936 = utf8ToCp936(e.name);
        if (!cp936) continue;
        // Folders are written as "name\*" and files as "name|", all run together. For example,
        // file "a.txt" and folder "docs" give "a.txt|docs\*". Names that cannot be converted to
        // CP936 are left out.
        text += *cp936 + (e.folder ? "\\*" : "|");
    }
    return text;
}

namespace {

// Takes ownership of dirFd, which is closed on both the failure path and the success path.
bool deleteContents(int dirFd) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    // All names are gathered before anything is unlinked, so readdir never walks a folder that is
    // being changed.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW and the lstat-style check mean a link to a folder is removed as an entry
            // rather than entered.
            const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !deleteContents(child)) {
                ok = false;
                continue;
            }
            // Once any entry fails, ok stays false, but the remaining entries are still attempted.
            ok = ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0 && ok;
        }
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

bool deleteDirTree(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // The result of deleteContents is not used. Success is decided by the final removal, which
    // fails while anything is left inside.
    deleteContents(fd);
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace tarnlink::fs
