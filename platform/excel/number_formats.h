// Whether a cell's number format shows a date or a time: that decides whether its number
// reads as a date.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::excel {

// The built-in formats 14-22 and 45-47, and the East Asian date formats 27-36 and 50-58.
bool isBuiltInDateFormat(int32_t numFmtId);
// A custom code with y, m, d, h or s outside quoted text, [brackets] and escaped characters.
bool isDateFormatCode(std::string_view code);

}  // namespace platform::excel
