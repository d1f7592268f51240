#include "host/files/local_files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace halvane {

namespace fs = std::filesystem;

namespace {

std::system_error lastError(const std::string& what) { return {errno, std::generic_category(), what}; }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// A regular file opened for reading; a FIFO or device is refused without waiting on it.
Fd openRegular(const fs::path& path, struct stat& st) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) throw lastError("cannot open " + path.string());
    if (::fstat(fd.get(), &st) != 0) throw lastError("cannot read " + path.string());
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        throw lastError(path.string() + " is not a regular file");
    }
    return fd;
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw lastError("cannot write " + path.string());
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// The path with its folder resolved but its last component as it is, so a link
// is judged as the link.
fs::path resolvedKeepingLast(const fs::path& path) {
    std::error_code ec;
    fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
    if (ec) parent = path.parent_path();
    return (parent / path.filename()).lexically_normal();
}

bool holds(const fs::path& folder, const fs::path& inner) {
    auto f = folder.begin(), i = inner.begin();
    for (; f != folder.end(); ++f, ++i) {
        if (f->empty()) continue;  // a trailing separator
        if (i == inner.end() || *f != *i) return false;
    }
    return true;
}

int32_t codeOf(int error) { return error == EACCES || error == EPERM ? 5 : error == ENOENT ? 2 : error; }

// Whether removing target (a resolved path) would take a root, a protected folder or
// a folder holding one.
bool guarded(const fs::path& target, const std::vector<fs::path>& protectedFolders) {
    if (target.filename().empty() || target == target.root_path()) return true;
    for (const fs::path& folder : protectedFolders) {
        std::error_code ec;
        fs::path kept = fs::weakly_canonical(folder, ec);
        if (holds(target, ec ? folder.lexically_normal() : kept)) return true;
    }
    return false;
}

// The fnmatch pattern of a shell wildcard name: only "*" and "?" are wildcards, and
// "*.*" stands for every name, dotted or not.
std::string shellPattern(const std::string& name) {
    if (name == "*.*") return "*";
    std::string pattern;
    for (char c : name) {
        if (c == '[' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

int32_t deleteOne(const fs::path& path, const std::vector<fs::path>& protectedFolders) {
    const fs::path target = resolvedKeepingLast(path);
    if (guarded(target, protectedFolders)) return 5;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return codeOf(errno);
    std::error_code ec;
    fs::remove_all(target, ec);  // removes links as links
    return ec ? codeOf(ec.value()) : 0;
}

}  // namespace

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool IsDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool CopyFileNoReplace(const fs::path& from, const fs::path& to) {
    try {
        struct stat st {};
        Fd in = openRegular(from, st);
        // Private while the bytes go in; the source's permission bits once they are all there.
        Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0) return false;
        try {
            char buffer[65536];
            for (;;) {
                ssize_t n = ::read(in.get(), buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throw lastError("cannot read " + from.string());
                if (n == 0) break;
                writeAll(out.get(), {buffer, static_cast<size_t>(n)}, to);
            }
            // A copy keeps the last-write time, as the platform's copy did. A file
            // system that cannot hold them (FAT) still gets the bytes.
            (void)::fchmod(out.get(), st.st_mode & 0777);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            (void)::futimens(out.get(), times);
            if (::close(out.release()) != 0) throw lastError("cannot close " + to.string());
            return true;
        } catch (const std::system_error&) {
            ::unlink(to.c_str());
            return false;
        }
    } catch (const std::system_error&) {
        return false;
    }
}

bool MoveFileNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace rename: a hard link fails on an existing target too.
        if (::link(from.c_str(), to.c_str()) != 0) return false;
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EXDEV) return false;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!CopyFileNoReplace(from, to)) return false;
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());  // the source stays: keep one copy only
        return false;
    }
    return true;
}

bool DeleteOneFile(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

bool CreateOneFolder(const fs::path& path) { return ::mkdir(path.c_str(), 0777) == 0; }

int32_t DeleteTree(const fs::path& path, const std::vector<fs::path>& protectedFolders) {
    const std::string last = path.filename().string();
    if (last.find_first_of("*?") == std::string::npos) return deleteOne(path, protectedFolders);
    const std::string pattern = shellPattern(last);
    // Emptying a folder the guard keeps is as bad as removing it: judge the folder
    // the matches are in, links followed.
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(path.parent_path(), ec);
    if (ec) folder = path.parent_path().lexically_normal();
    if (guarded(folder, protectedFolders)) return 5;
    fs::directory_iterator it(folder, ec);
    if (ec) return codeOf(ec.value());
    std::vector<fs::path> matches;
    for (const fs::directory_entry& entry : it)
        if (::fnmatch(pattern.c_str(), entry.path().filename().c_str(), FNM_CASEFOLD) == 0)
            matches.push_back(entry.path());
    if (matches.empty()) return 2;
    int32_t result = 0;
    for (const fs::path& match : matches)
        if (int32_t code = deleteOne(match, protectedFolders); code != 0) result = code;
    return result;
}

std::string ReadWholeFile(const fs::path& path) {
    struct stat st {};
    Fd fd = openRegular(path, st);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw lastError("cannot read " + path.string());
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

void WriteWholeFile(const fs::path& path, std::string_view bytes) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for one.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.get() < 0) throw lastError("cannot create " + path.string());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        throw lastError(path.string() + " is not a regular file");
    }
    if (::ftruncate(fd.get(), 0) != 0) throw lastError("cannot empty " + path.string());
    ::fcntl(fd.get(), F_SETFL, 0);
    writeAll(fd.get(), bytes, path);
    if (::close(fd.release()) != 0) throw lastError("cannot close " + path.string());
}

int64_t RegularFileSize(const fs::path& path) {
    struct stat st {};
    openRegular(path, st);
    return st.st_size;
}

}  // namespace halvane
