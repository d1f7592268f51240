#include "host/config/atomic_file.h"

#include <cerrno>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/config/profile_error.h"

namespace halvane {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file, int error) {
    throw ProfileError(what + " " + file.string() + ": " + std::strerror(error));
}

// Closes the descriptor and removes the temporary file unless it was committed.
class TempFile {
public:
    explicit TempFile(std::string pattern) : path_(std::move(pattern)) {
        fd_ = mkstemp(path_.data());
        if (fd_ < 0) fail("cannot create a temporary file for", path_, errno);
    }
    ~TempFile() {
        if (fd_ >= 0) close(fd_);
        if (!committed_) unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void closeChecked() {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) fail("cannot write", path_, errno);
    }
    void commit() { committed_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

void writeAll(int fd, const std::string& bytes, const std::string& path) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", path, errno);
        }
        written += static_cast<size_t>(n);
    }
}

// False when the existing file cannot be opened for writing either (nothing changed);
// throws ProfileError when writing it fails part way.
bool rewriteInPlace(const std::filesystem::path& file, const std::string& bytes) {
    const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    try {
        writeAll(fd, bytes, file.string());
        if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) fail("cannot write", file, errno);
        if (fsync(fd) != 0) fail("cannot flush", file, errno);
    } catch (const ProfileError&) {
        close(fd);
        throw;
    }
    if (close(fd) != 0) fail("cannot write", file, errno);
    return true;
}

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        fail("cannot open", file, errno);
    }
    std::string bytes;
    char buffer[8192];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            close(fd);
            fail("cannot read", file, error);
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}

void replaceFileAtomically(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::path target = file;
    std::error_code ec;
    if (std::filesystem::is_symlink(file, ec)) {
        target = std::filesystem::canonical(file, ec);
        if (ec) fail("cannot resolve the link", file, ec.value());
    }
    mode_t mode = 0644;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        // The rename would pass over a file the user made read-only; the platform's
        // profile writes refused it, and so do we.
        if (access(target.c_str(), W_OK) != 0) fail("cannot write", target, errno);
    }

    std::optional<TempFile> made;
    try {
        made.emplace(target.string() + ".XXXXXX");
    } catch (const ProfileError&) {
        // An installed program's folder may be closed to the user while the file itself
        // is open: then the file is rewritten where it is, as the platform's ini files were.
        if (!rewriteInPlace(target, bytes)) throw;
        return;
    }
    TempFile& temp = *made;
    writeAll(temp.fd(), bytes, temp.path());
    if (fchmod(temp.fd(), mode) != 0) fail("cannot set the mode of", temp.path(), errno);
    if (fsync(temp.fd()) != 0) fail("cannot flush", temp.path(), errno);
    temp.closeChecked();
    if (rename(temp.path().c_str(), target.c_str()) != 0) fail("cannot replace", target, errno);
    temp.commit();
}

}  // namespace halvane
