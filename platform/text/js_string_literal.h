// The escaper for every text the host puts into page script: the result is a
// double-quoted JavaScript string literal that evaluates to exactly the text.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// Escapes backslash, both quotes, every control character, U+2028/U+2029 and
// "<" (so "</script>" or "<!--" cannot end or change a script block).
// Invalid UTF-8 sequences become U+FFFD.
std::string JsStringLiteral(std::string_view utf8);

}  // namespace platform::text
