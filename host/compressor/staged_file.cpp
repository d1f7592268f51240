#include "host/compressor/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace halvane {

namespace {

std::system_error lastError(const std::string& what) { return {errno, std::generic_category(), what}; }

}  // namespace

StagedFile::StagedFile(const std::filesystem::path& target) : target_(target) {
    std::random_device random;
    // A hidden name beside the target, so the rename stays on one file system.
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        staged_ = target_.parent_path() / ("." + target_.filename().string() + "." + std::to_string(random()) + ".part");
        fd_ = ::open(staged_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) throw lastError("cannot create a file beside " + target_.string());
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(staged_.c_str());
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
