// A published folder held by descriptor. Every peer path (CP936, Windows-style, relative to
// the folder) is resolved one component at a time beneath it, and the operation is done on
// the descriptors that walk gave: nothing is checked on one path and done on another.
// Symbolic links are never followed, whether they point inside the folder or out of it: a
// path through a link is refused and a link is no entry of a listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "peerclient/fs/unique_fd.h"

namespace tarnlink::fs {

class PublishedFolder {
public:
    // The host's own path may pass through links; the folder must exist.
    static std::optional<PublishedFolder> open(const std::string& native);

    enum class Kind { kMissing, kRefused, kFile, kFolder };
    struct Entry {
        Kind kind = Kind::kMissing;
        int64_t size = 0;
        bool writable = false;
    };
    // The empty path is the folder itself.
    Entry examine(const std::string& path) const;
    // The listing text of a folder (see listDirText); nothing when it is not a folder.
    std::optional<std::string> listing(const std::string& path) const;
    // Creates the missing folders of the path; true when it names a folder afterwards.
    bool makeFolder(const std::string& path) const;
    // Removes a folder tree below the published folder; true when no folder is left there.
    // The published folder itself is never removed; refused paths give false.
    bool removeFolder(const std::string& path) const;
    enum class Deleted { kMissing, kDeleted, kFailed };
    // Deletes a writable regular file.
    Deleted deleteFile(const std::string& path) const;
    // A regular file opened for reading (not a FIFO or device); empty when refused.
    UniqueFd openFile(const std::string& path) const;
    // The folder a new file of this path goes into (created when missing) and the file's
    // name there; nothing when the name is refused or is a folder or a link.
    struct Destination {
        UniqueFd folder;
        std::string name;
    };
    std::optional<Destination> destination(const std::string& path) const;

private:
    explicit PublishedFolder(UniqueFd root) : root_(std::move(root)) {}
    UniqueFd root_;
};

}  // namespace tarnlink::fs
