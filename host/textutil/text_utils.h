// Escaping and splitting of path texts at a single character. Both work on
// UTF-8 code points, so a multi-byte character never matches or splits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvane {

// S with every occurrence of the character Old replaced by New, scanning from
// the left and never rescanning inserted text.
std::string ReplaceAllChar(std::string_view s, char32_t oldChar, std::string_view newText);

// S cut at every Sep, separators dropped. Empty S gives no items; otherwise
// there is one item more than separators (leading/trailing Sep give empty items).
std::vector<std::string> SplitString(std::string_view s, char32_t sep);

}  // namespace halvane
