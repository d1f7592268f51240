// OOXML's escapes in cell texts: a character XML cannot carry (a carriage return, a control
// character) is written as _xHHHH_ (its UTF-16 code unit in hexadecimal), and a text that
// itself reads like an escape has its "_" written as _x005F_.
#pragma once

#include <string>
#include <string_view>

namespace platform::excel {

// The text as written before escaping: each _xHHHH_ becomes its character (a surrogate pair
// of two escapes one character); a lone surrogate's escape stays as it stands.
std::string decodeOoxmlEscapes(std::string_view text);

// Writes the "_" of every _xHHHH_ in the text as _x005F_, so that the text reads back as it
// stands rather than as the character it looks like.
std::string protectOoxmlEscapes(std::string_view text);

}  // namespace platform::excel
