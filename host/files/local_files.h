// File operations with the meaning pages expect from the Windows calls they were
// written for, on POSIX: copies and moves never replace a file that exists, deletes
// never follow symbolic links, and nothing opens a FIFO or device in a way that could
// block the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace halvane {

// A regular file, or a link to one.
bool IsRegularFile(const std::filesystem::path& path);
bool IsDirectory(const std::filesystem::path& path);

// Copies a regular file to a new file with the source's permission bits and times;
// false when the target exists or anything fails (no partial target is left).
bool CopyFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames, or across file systems copies (as above) then removes; false when the target exists.
bool MoveFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file or link (never a folder).
bool DeleteOneFile(const std::filesystem::path& path);
// One folder level; false when it exists or its parent is missing.
bool CreateOneFolder(const std::filesystem::path& path);

// Removes path and, for a folder, everything below it, links removed as links. A last
// component with "*" or "?" removes each match in its folder. Refuses the protected
// folders and every folder holding one of them, and a wildcard in such a folder (5,
// nothing removed). 0 done, 2 not found, 5 refused or denied, else the errno.
int32_t DeleteTree(const std::filesystem::path& path, const std::vector<std::filesystem::path>& protectedFolders);

// The whole content of a regular file; std::system_error otherwise.
std::string ReadWholeFile(const std::filesystem::path& path);
// Creates or truncates the file and writes bytes; std::system_error on failure.
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);
// Size of a regular file; std::system_error otherwise.
int64_t RegularFileSize(const std::filesystem::path& path);

}  // namespace halvane
