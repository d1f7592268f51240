#include "host/compressor/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace halvane {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit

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
    // Owner first: a change of owner clears mode bits that the chmod then sets. The
    // set-id and sticky bits are not carried: the content is new.
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    if (::fchmod(fd_, old.st_mode & 0777) != 0) {
        const std::system_error error = lastError("cannot set the permissions of " + staged_.string());
        discard();
        throw error;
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
