// UTF-8 <-> UTF-16 conversion for the places that need UTF-16 (BSTR, page strings).
// Both directions never fail: malformed input becomes U+FFFD, one per bad sequence.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// Invalid UTF-8 (stray continuation bytes, overlong forms, surrogates encoded
// in UTF-8, code points above U+10FFFF, truncated sequences) becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);

// Lone surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

// True when the bytes are well-formed UTF-8 (the rules above).
bool isValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of one code point (callers pass valid scalar values).
void appendUtf8(std::string& out, char32_t codePoint);

// Decodes the code point starting at `pos` and advances `pos` past it; a
// malformed sequence yields U+FFFD and advances by the bytes it spans (at least one).
char32_t decodeUtf8(std::string_view utf8, size_t& pos);

}  // namespace platform::text
