/*
 * Reads the source of a transfer and writes its target. SourceFile accepts only a regular file,
 * takes a shared advisory lock on it, and serves positioned reads that loop until every byte has
 * arrived. TargetFile writes into a randomly named .part- file, reached through a held descriptor
 * for the destination's folder. commit then cuts that file to length, syncs it and renames it over
 * the name; abandon, which also runs on failure and in the destructor, closes and unlinks it. A
 * FileFaults hook is asked once per read or write call, with that call's starting offset, before
 * any I/O.
 */
#include "peerclient/conn/transfer_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace tarnlink {

bool SourceFile::open(const std::string& path) {
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps the open of a FIFO
    // from waiting for a writer; adopt then refuses anything that is not a regular file.
    return adopt(fs::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)));
}

bool SourceFile::adopt(fs::UniqueFd file) {
    close();
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    ::flock(file.get(), LOCK_SH | LOCK_NB);  // advisory: other readers may share it
    fd_ = file.release();
    return true;
}

int64_t SourceFile::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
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
    // "dl/a.bin" gives folder "dl/" and name "a.bin"; "a.bin" gives folder "."; "dl/" leaves an
    // empty name and fails.
    const size_t cut = destination.rfind('/');
    const std::string folder = cut == std::string::npos ? "." : destination.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? destination : destination.substr(cut + 1);
    if (name.empty()) return false;
    return open(fs::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), name);
}

bool TargetFile::open(fs::UniqueFd folder, const std::string& name) {
    abandon();
    if (!folder) return false;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // sizeof counts the terminating zero, so indexes 0 to 61 pick only the 62 letters.
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = name + ".part-";
        for (int k = 0; k < 6; ++k) temp += kLetters[pick(random)];
        fd = ::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name collision is retried, up to 100 times in all; any other error ends the open
        // at once.
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    struct stat st {};
    // Keep the permissions an existing destination had.
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        // umask can only be read by setting it, so it is set to 0 and restored on the next line.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    fd_ = fd;
    folder_ = std::move(folder);
    temp_ = temp;
    name_ = name;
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
    // Truncating drops any bytes that earlier writes put past length, and the data is synced
    // before the rename makes it visible under the destination's name.
    const bool ok = ::ftruncate(fd_, length) == 0 && ::fsync(fd_) == 0;
    ::close(fd_);
    fd_ = -1;
    // A folder that took the name meanwhile is not replaced (rename would fail on it anyway).
    if (!ok || ::renameat(folder_.get(), temp_.c_str(), folder_.get(), name_.c_str()) != 0) {
        abandon();
        return false;
    }
    // Clearing temp_ keeps the destructor's abandon from unlinking that name, which now belongs to
    // the destination.
    temp_.clear();
    folder_.reset();
    return true;
}

void TargetFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty() && folder_) ::unlinkat(folder_.get(), temp_.c_str(), 0);
    temp_.clear();
    folder_.reset();
}

}  // namespace tarnlink
