#include "peerclient/conn/transfer_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace tarnlink {

bool SourceFile::open(const std::string& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::flock(fd, LOCK_SH | LOCK_NB);  // advisory: other readers may share it
    fd_ = fd;
    return true;
}

bool SourceFile::read(int64_t offset, uint8_t* out, size_t n, const FileFaults* faults) {
    if (fd_ < 0) return false;
    if (faults && faults->failRead && faults->failRead(offset)) return false;
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, out + done, n - done, offset + static_cast<int64_t>(done));
        if (got <= 0) return false;  // a file that shrank is a read error too
        done += static_cast<size_t>(got);
    }
    return true;
}

void SourceFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TargetFile::open(const std::string& destination) {
    abandon();
    std::vector<char> name(destination.begin(), destination.end());
    const std::string suffix = ".part-XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Keep the permissions an existing destination had.
    if (::stat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    fd_ = fd;
    temp_ = name.data();
    destination_ = destination;
    return true;
}

bool TargetFile::write(int64_t offset, const uint8_t* data, size_t n, const FileFaults* faults) {
    if (fd_ < 0) return false;
    if (faults && faults->failWrite && faults->failWrite(offset)) return false;
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(fd_, data + done, n - done, offset + static_cast<int64_t>(done));
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

bool TargetFile::commit(int64_t length) {
    if (fd_ < 0) return false;
    const bool ok = ::ftruncate(fd_, length) == 0 && ::fsync(fd_) == 0;
    ::close(fd_);
    fd_ = -1;
    if (!ok || ::rename(temp_.c_str(), destination_.c_str()) != 0) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    return true;
}

void TargetFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace tarnlink
