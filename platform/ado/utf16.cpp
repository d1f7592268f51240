/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Each ill-formed sequence or lone
 * surrogate is replaced by U+FFFD, and conversion continues instead of failing.
 */
#include "platform/ado/utf16.h"

#include <cstdint>

namespace platform::ado {

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // The UTF-16 output never has more units than the input has bytes, so one reservation is enough.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
    }
    if (len > 1) {
      // A lead byte whose sequence would run past the end is consumed on its own as U+FFFD.
      if (i + len > s.size()) {
        len = 1;
      } else {
        // Keeps only the lead byte's payload bits: the mask is 0x1F for a 2-byte sequence, 0x0F
        // for 3 bytes and 0x07 for 4 bytes.
        cp = b & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; ++k) {
          const auto c = static_cast<unsigned char>(s[i + k]);
          if ((c & 0xC0) != 0x80) {
            cp = 0xFFFD;
            // On a bad continuation byte, the lead byte and the good continuations read so far
            // become one U+FFFD. The bad byte is then reread as the start of the next sequence.
            len = k;
            break;
          }
          cp = (cp << 6) | (c & 0x3F);
        }
        // Surrogate values and values above 0x10FFFF are not code points, so they are replaced.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      }
    }
    // Worked example: U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD83D and the
    // low unit 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // A pair forms only from a high surrogate followed directly by a low one; any other surrogate
    // becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace platform::ado
