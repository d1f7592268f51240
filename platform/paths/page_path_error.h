#pragma once
// Why a path from a page (or a native path meant for a page) could not be mapped.

#include <stdexcept>
#include <string>

namespace platform::paths {

enum class PagePathErrorKind {
    Empty,             // no path at all
    InvalidCharacter,  // NUL, or ':' anywhere but after a drive letter
    UncPath,           // \\server\share and \\?\ forms: no network shares here
    UnmappedDrive,     // a drive letter without a native folder
    AboveDriveRoot,    // ".." past the root of a drive
    NotRepresentable,  // a native path under no drive's folder, or not absolute
};

class PagePathError : public std::runtime_error {
public:
    PagePathError(PagePathErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    PagePathErrorKind kind() const { return kind_; }

private:
    PagePathErrorKind kind_;
};

}  // namespace platform::paths
