// A file written beside its target under a fresh name and renamed over the target
// only on commit(); dropped unless committed, so a failed write never touches what
// the target held.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace halvane {

class StagedFile {
public:
    // Creates the new file (mode 0666 less the umask); throws std::system_error.
    explicit StagedFile(const std::filesystem::path& target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Writes all of data; throws std::system_error.
    void write(std::string_view data);
    // Flushes, closes and renames over the target; throws std::system_error.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path staged_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace halvane
