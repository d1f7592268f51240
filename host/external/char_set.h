// The check the telephone settings run on page texts before they reach the box.
#pragma once

#include <string_view>

namespace halvane {

inline constexpr std::string_view kDigitSet = "0123456789";

// Every character of text is in set (characters below 32 and above 127 never are), text
// holds at most one ".", and with one it neither begins nor ends with it and the part
// before it holds at most one "0". With the digits as the set: ASCII digits only, and
// the empty text passes.
bool IsInCharSet(std::string_view text, std::string_view set);

}  // namespace halvane
