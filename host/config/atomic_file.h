// Whole-file reads and crash-safe replacement of small files: readers on other
// threads see either the old or the new content, never a torn one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace halvane {

// The file's bytes; nullopt when it does not exist. Throws ProfileError when it
// exists but cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// Writes `bytes` to a temporary file beside `file` and renames it over `file`.
// An existing file keeps its permission bits (a symlink is followed and its
// target replaced); a new file gets 0644. Throws ProfileError and leaves the
// old file untouched on failure.
void replaceFileAtomically(const std::filesystem::path& file, const std::string& bytes);

}  // namespace halvane
