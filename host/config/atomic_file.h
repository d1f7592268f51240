// Whole-file reads and crash-safe replacement of small files: readers on other
// threads see either the old or the new content, never a torn one (unless the file
// had to be rewritten in place, see below).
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
// target replaced); a new file gets 0644. When no temporary file can be made
// there (a folder the user may not write to) but the file itself may be
// written, it is rewritten in place instead, without the all-or-nothing
// guarantee. A file the user may not write is refused. Throws ProfileError on
// failure, leaving the old file untouched unless an in-place write failed part way.
void replaceFileAtomically(const std::filesystem::path& file, const std::string& bytes);

}  // namespace halvane
