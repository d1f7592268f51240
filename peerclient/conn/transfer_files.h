// The files of a transfer: a source opened for reading (regular files only), and a target
// written into a temporary file beside the destination, renamed over it only when complete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "peerclient/fs/unique_fd.h"

namespace tarnlink {

// Test seam: a hook returning true makes that read or write fail as the disk would.
struct FileFaults {
    std::function<bool(int64_t offset)> failRead;
    std::function<bool(int64_t offset)> failWrite;
};

class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile() { close(); }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    // FIFOs, devices and symbolic links are refused (a FIFO would hang the sender).
    bool open(const std::string& path);
    // Takes a descriptor already opened for reading, with the same checks.
    bool adopt(fs::UniqueFd file);
    bool isOpen() const { return fd_ >= 0; }
    // The open file's size; -1 when closed.
    int64_t size() const;
    bool read(int64_t offset, uint8_t* out, size_t n, const FileFaults* faults);
    void close();

private:
    int fd_ = -1;
};

class TargetFile {
public:
    TargetFile() = default;
    ~TargetFile() { abandon(); }
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;
    // Creates the temporary file in the destination's folder; the destination is untouched.
    bool open(const std::string& destination);
    // The same inside an open folder: the file is made, written and renamed there, wherever
    // that folder's path leads meanwhile.
    bool open(fs::UniqueFd folder, const std::string& name);
    bool isOpen() const { return fd_ >= 0; }
    bool write(int64_t offset, const uint8_t* data, size_t n, const FileFaults* faults);
    // Cuts the temporary file to length and renames it over the destination.
    bool commit(int64_t length);
    // Removes the temporary file; the destination keeps what it had.
    void abandon();

private:
    int fd_ = -1;
    fs::UniqueFd folder_;
    std::string temp_;
    std::string name_;
};

}  // namespace tarnlink
