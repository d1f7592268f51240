// Windows-style path texts in CP936 as peers send them. A double-byte character's trail
// byte may equal "\" (0x5C) or "|" (0x7C), so texts are scanned by character, never by byte.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarnlink::fs {

// The parts between "\" and "/" separators; empty parts are left out.
std::vector<std::string> splitCp936Path(const std::string& text);
// True when the text's last character is a "\" or "/" separator.
bool endsWithCp936Separator(const std::string& text);
// A folder text ("a\b\") without its last component ("a\"); empty at the top.
std::string parentCp936Folder(const std::string& folder);
// One past the last single-byte character of text[from, limit) that is one of marks, or
// from when there is none.
size_t endAfterLastCp936Mark(const std::string& text, size_t from, size_t limit, const char* marks);

}  // namespace tarnlink::fs
