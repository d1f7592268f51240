// The platform's comma-text rules for the lists the import parses: items are separated by the
// delimiter or by blanks (any character up to and including the space); an item in double
// quotes may hold either, "" standing for one quote; a delimiter at the very end adds "".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvane {

std::vector<std::string> SplitDelimitedText(std::string_view text, char delimiter);
inline std::vector<std::string> SplitCommaText(std::string_view text) { return SplitDelimitedText(text, ','); }

}  // namespace halvane
