/*
 * Decodes and protects OOXML _xHHHH_ escapes in cell text. escapeAt recognizes one escape at a
 * position, and both directions scan with it.
 */
#include "platform/excel/ooxml_text.h"

#include <optional>

#include "platform/text/utf16.h"

namespace platform::excel {
namespace {

constexpr size_t kEscapeLength = 7;  // _xHHHH_

// The code unit of the escape at `at`, if one stands there.
std::optional<char16_t> escapeAt(std::string_view text, size_t at) {
  // The length check comes first, so the fixed offsets at + 1 to at + 6 are always in range.
  if (text.size() - at < kEscapeLength || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
    return std::nullopt;
  char16_t unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    unit = static_cast<char16_t>(unit << 4 | digit);
  }
  return unit;
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string decodeOoxmlEscapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const std::optional<char16_t> unit = escapeAt(text, i);
    // A position with no escape, or with a lone low surrogate, copies one byte and moves on, so
    // "_x" without a full escape stays literal.
    if (!unit || isLowSurrogate(*unit)) {
      out += text[i++];
      continue;
    }
    if (!isHighSurrogate(*unit)) {
      text::appendUtf8(out, *unit);
      i += kEscapeLength;
      continue;
    }
    const std::optional<char16_t> low = escapeAt(text, i + kEscapeLength);
    if (!low || !isLowSurrogate(*low)) {
      out += text[i++];
      continue;
    }
    // A high surrogate followed by a low one gives a single code point: _xD83D_ then _xDE00_ gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    text::appendUtf8(out, 0x10000 + ((static_cast<char32_t>(*unit) - 0xD800) << 10) + (*low - 0xDC00));
    i += 2 * kEscapeLength;
  }
  return out;
}

std::string protectOoxmlEscapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 6);
  for (size_t i = 0; i < text.size(); ++i) {
    // "_x0041_" becomes "_x005F_x0041_", which decodes back to "_x0041_".
    if (escapeAt(text, i)) out += "_x005F";
    out += text[i];
  }
  return out;
}

}  // namespace platform::excel
