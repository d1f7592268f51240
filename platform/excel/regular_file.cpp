/*
 * Opens a workbook path once, checks on the descriptor that it is a regular file, and then serves
 * offset reads and private stdio streams from that same descriptor.
 */
#include "platform/excel/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/excel/workbook.h"

namespace platform::excel {

RegularFile::RegularFile(const std::filesystem::path& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat below then rejects anything that
  // is not regular.
  if (fd_ < 0) throw WorkbookError(kCannotOpen);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw WorkbookError(kCannotOpen);
  }
  size_ = static_cast<uint64_t>(st.st_size);
}

RegularFile::~RegularFile() { ::close(fd_); }

size_t RegularFile::readAt(uint64_t offset, char* out, size_t size) const {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_, out + got, size - got, static_cast<off_t>(offset + got));
    // A read cut short by a signal is retried, and a zero-length read means end of file, so a
    // short count is returned.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw WorkbookError(kCannotOpen);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

std::FILE* RegularFile::openStream() const {
  // A duplicate descriptor lets fclose close the stream without closing fd_.
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  std::FILE* stream = ::fdopen(copy, "rb");
  if (!stream) ::close(copy);
  // The copy shares the descriptor's offset, which nothing else here uses (reads go by offset).
  else if (std::fseek(stream, 0, SEEK_SET) != 0) {
    std::fclose(stream);
    stream = nullptr;
  }
  return stream;
}

}  // namespace platform::excel
