/*
 * Implements the memory and file streams over a position that seek sets and that read and write
 * advance. MemoryStream grows its vector on writes past its end, filling any gap with zeros.
 * FileStream uses positioned pread and pwrite, so the descriptor's own offset is never involved;
 * it retries interrupted calls and returns short counts at end of file or on error. A moved-from
 * FileStream holds -1 and does nothing, and the destructor closes the file if close was not
 * called.
 */
#include "platform/mp3encoder/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::mp3encoder {

// Negative positions clamp to 0; positions past the end are kept, and read returns 0 there.
void MemoryStream::seek(int64_t position) { position_ = std::max<int64_t>(0, position); }

size_t MemoryStream::read(uint8_t* data, size_t count) {
    if (position_ >= size()) return 0;
    const size_t n = std::min(count, static_cast<size_t>(size() - position_));
    std::memcpy(data, data_.data() + position_, n);
    position_ += static_cast<int64_t>(n);
    return n;
}

size_t MemoryStream::write(const uint8_t* data, size_t count) {
    // For example, with size 4, position 10 and a 2-byte write, the vector is resized to 12 and
    // bytes 4..9 become zero.
    const size_t end = static_cast<size_t>(position_) + count;
    if (end > data_.size()) data_.resize(end);
    if (count) std::memcpy(data_.data() + position_, data, count);
    position_ = static_cast<int64_t>(end);
    return count;
}

FileStream FileStream::create(const std::filesystem::path& path) {
    // Created with 0666 less the process umask; O_CLOEXEC keeps the descriptor out of programs the
    // process later runs.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw FileStreamError("cannot create " + path.string() + ": " + std::strerror(errno));
    return FileStream(fd);
}

FileStream::FileStream(FileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), position_(other.position_) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        position_ = other.position_;
    }
    return *this;
}

FileStream::~FileStream() { close(); }

int64_t FileStream::size() const {
    struct stat st {};
    // Reports 0 for a closed stream or when fstat fails.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

void FileStream::seek(int64_t position) { position_ = std::max<int64_t>(0, position); }

size_t FileStream::read(uint8_t* data, size_t count) {
    size_t done = 0;
    while (fd_ >= 0 && done < count) {
        const ssize_t n = ::pread(fd_, data + done, count - done, position_);
        // Interrupted calls are retried; end of file or any other error stops the loop, and the
        // count moved so far is returned.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        position_ += n;
    }
    return done;
}

size_t FileStream::write(const uint8_t* data, size_t count) {
    size_t done = 0;
    while (fd_ >= 0 && done < count) {
        const ssize_t n = ::pwrite(fd_, data + done, count - done, position_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        position_ += n;
    }
    return done;
}

void FileStream::truncate() {
    // Cuts the file at the current position; this does nothing on a closed stream and throws when
    // ftruncate fails.
    if (fd_ >= 0 && ::ftruncate(fd_, position_) != 0) throw FileStreamError(std::strerror(errno));
}

bool FileStream::close() {
    if (fd_ < 0) return true;
    // fd_ becomes -1 before the result is known, so the descriptor is never closed twice, even
    // when close reports failure.
    const bool ok = ::close(std::exchange(fd_, -1)) == 0;
    return ok;
}

}  // namespace platform::mp3encoder
