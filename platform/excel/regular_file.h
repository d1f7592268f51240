// A workbook file opened for reading, and only when it is a regular file. The check is made on
// the open descriptor, opened without waiting (a FIFO's open waits for a writer), and the
// readers read that descriptor, never the path again: nothing renamed into the file's place
// after the check is read, and no reader waits on a FIFO or reads a device without end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace platform::excel {

class RegularFile {
 public:
  // Throws WorkbookError(kCannotOpen) when the path cannot be opened or is no regular file.
  explicit RegularFile(const std::filesystem::path& path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return fd_; }
  uint64_t size() const { return size_; }
  // Up to `size` bytes from `offset`, fewer at the end. Throws WorkbookError.
  size_t readAt(uint64_t offset, char* out, size_t size) const;
  // A stdio stream of its own on the file, from its start, for a library that reads one; null
  // when none could be made.
  std::FILE* openStream() const;

 private:
  std::filesystem::path path_;
  int fd_;
  uint64_t size_ = 0;
};

}  // namespace platform::excel
