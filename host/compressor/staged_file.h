// A file written beside its target under a fresh name and renamed over the target
// only on commit(); dropped unless committed, so a failed write never touches what
// the target held. The new file takes the old one's place as the user set it up: a
// symbolic link is written through to the file it names, and an existing file's
// permission bits and access list (and owner and group, where we may set them; a group
// we cannot keep gets no rights) carry over. A file the user may not write is refused,
// as writing it in place would be. Other hard links to the old file keep the old content.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace halvane {

class StagedFile {
public:
    // Creates the new file; throws std::system_error (nothing created) when the target
    // exists and is no regular file the user may write, or the file cannot be made.
    explicit StagedFile(const std::filesystem::path& target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Writes all of data; throws std::system_error.
    void write(std::string_view data);
    // Flushes, closes and renames over the target; throws std::system_error.
    void commit();

private:
    void discard();

    std::filesystem::path target_;  // links followed
    std::filesystem::path staged_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace halvane
