#include "host/compressor/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace halvane {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit
constexpr const char* kAccessList = "system.posix_acl_access";

std::system_error lastError(const std::string& what) { return {errno, std::generic_category(), what}; }

// The path target names once its symbolic links are followed; the last may dangle,
// and then the file it names is the one to create.
fs::path followLinks(fs::path path) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) throw std::system_error(ec, "cannot read the link " + path.string());
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    errno = ELOOP;
    throw lastError("too many links at " + path.string());
}

// The existing file at path, when there is one; throws when it is no regular file or
// the user may not write it.
bool existingFile(const fs::path& path, struct stat& st) {
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        throw lastError("cannot inspect " + path.string());
    }
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        throw lastError(path.string() + " is not a regular file");
    }
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        throw lastError("may not write " + path.string());
    return true;
}

// Gives the new file at fd what the user set on the old one at path: its owner where
// we may, its permission bits and its access list. The set-id and sticky bits are not
// carried: the content is new.
void keepRights(int fd, const fs::path& path, const struct stat& old) {
    // Owner first: a change of owner clears mode bits that the chmod then sets.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    struct stat now {};
    if (::fstat(fd, &now) != 0) throw lastError("cannot inspect a file beside " + path.string());
    // The old group's rights go to no other group.
    const mode_t mode = old.st_mode & (now.st_gid == old.st_gid ? 0777 : 0707);
    if (::fchmod(fd, mode) != 0) throw lastError("cannot set the permissions for " + path.string());
    // The list names who else may use the file; one the folder hands new files must
    // not add anyone.
    const ssize_t size = ::getxattr(path.c_str(), kAccessList, nullptr, 0);
    if (size < 0) {
        if (errno != ENODATA && errno != ENOTSUP) throw lastError("cannot read the access list of " + path.string());
        if (::fremovexattr(fd, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP)
            throw lastError("cannot clear the access list for " + path.string());
        return;
    }
    std::string list(static_cast<size_t>(size), '\0');
    const ssize_t got = ::getxattr(path.c_str(), kAccessList, list.data(), list.size());
    if (got < 0 || ::fsetxattr(fd, kAccessList, list.data(), static_cast<size_t>(got), 0) != 0)
        throw lastError("cannot keep the access list of " + path.string());
}

// A short hidden name: the target's own name may already be as long as a name can be.
std::string stagingName() {
    std::random_device random;
    char name[32];
    std::snprintf(name, sizeof name, ".halvane-%08x.part", static_cast<unsigned>(random()));
    return name;
}

}  // namespace

StagedFile::StagedFile(const fs::path& target) : target_(followLinks(target)) {
    struct stat old {};
    const bool replacing = existingFile(target_, old);
    // Beside the target, so the rename stays on one file system.
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        staged_ = target_.parent_path() / stagingName();
        fd_ = ::open(staged_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) throw lastError("cannot create a file beside " + target_.string());
    if (!replacing) return;
    try {
        keepRights(fd_, target_, old);
    } catch (const std::system_error&) {
        discard();
        throw;
    }
}

StagedFile::~StagedFile() {
    if (!committed_) discard();
}

void StagedFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(staged_.c_str());
}

void StagedFile::write(std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw lastError("cannot write " + staged_.string());
        data.remove_prefix(static_cast<size_t>(n));
    }
}

void StagedFile::commit() {
    if (::fsync(fd_) != 0) throw lastError("cannot flush " + staged_.string());
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw lastError("cannot close " + staged_.string());
    if (::rename(staged_.c_str(), target_.c_str()) != 0) throw lastError("cannot replace " + target_.string());
    committed_ = true;
}

}  // namespace halvane
