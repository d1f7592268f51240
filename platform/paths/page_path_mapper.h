#pragma once
// Turns the Windows-style paths that pages use ("C:\a\b.doc", "web\x.htm") into native
// paths, and native paths handed to pages back into that form. Every path a page gives
// goes through one mapper, so all features agree on what a page path means.
//
// Page -> native: "\" and "/" both separate and doubled separators collapse; "X:" (any
// case) maps through the drive table, "X:rest" counting as "X:\rest"; a path starting
// with one separator is on AppPath's drive; any other path is relative to AppPath; "."
// is dropped and ".." climbs no higher than a drive's root. UNC paths and unmapped drives
// fail. Native -> page: the drive whose root is the longest prefix, backslashes.

#include "platform/paths/drive_table.h"
#include "platform/paths/page_path_error.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::paths {

class PagePathMapper {
public:
    // appFolder: the program's folder, absolute and under one of the drives (else a
    // PagePathError of kind NotRepresentable).
    PagePathMapper(DriveTable drives, const std::filesystem::path& appFolder);

    // The native path a page path names; PagePathError when it names none.
    std::filesystem::path nativePath(std::string_view pagePath) const;
    // For paths that must already exist: as nativePath, but each component that is not
    // found as written is matched without regard to case among its folder's entries
    // (pages were written for a case-insensitive file system). From the first component
    // with no match on, the rest stays as written.
    std::filesystem::path existingNativePath(std::string_view pagePath) const;

    // Page form of an absolute native path ("Z:\etc\hosts", a drive root as "C:\").
    std::string pagePath(const std::filesystem::path& nativePath) const;
    // Page form of a folder, always ending in a backslash, so page code can append names.
    std::string pageFolderPath(const std::filesystem::path& nativeFolder) const;

    // AppPath as pages see it, with its trailing backslash.
    const std::string& appPath() const { return appPagePath_; }
    const std::filesystem::path& appFolder() const { return appFolder_; }
    const DriveTable& drives() const { return drives_; }

private:
    struct Location {
        std::filesystem::path root;
        std::vector<std::string> components;
    };
    Location resolve(std::string_view pagePath) const;

    DriveTable drives_;
    std::filesystem::path appFolder_;
    std::string appPagePath_;
    char appDrive_ = 'Z';
    std::vector<std::string> appComponents_;  // AppPath below its drive's root
};

}  // namespace platform::paths
