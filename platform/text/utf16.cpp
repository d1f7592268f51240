/*
 * Converts between UTF-8 and UTF-16 and validates UTF-8 through one decoder, decodeSequence, so
 * conversion and validation always agree on what is malformed. utf8ToUtf16 decodes code point by
 * code point and splits those above U+FFFF into surrogate pairs. utf16ToUtf8 joins adjacent
 * high/low pairs, replaces any other surrogate with U+FFFD, and encodes the result with
 * appendUtf8. Nothing is kept between calls.
 */
#include "platform/text/utf16.h"

namespace platform::text {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one sequence; `valid` tells a real U+FFFD from a replaced bad sequence.
char32_t decodeSequence(std::string_view s, size_t& pos, bool& valid) {
    valid = true;
    // Precondition: pos < s.size(); every caller loops while that holds.
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    size_t length;
    char32_t cp;
    // Second-byte bounds exclude overlong forms, UTF-16 surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong two-byte forms. They, F5..FF
    // and bare continuation bytes fall to the final branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A byte that cannot start a sequence is consumed alone, so decoding always advances.
        ++pos;
        valid = false;
        return kReplacement;
    }
    size_t i = 1;
    for (; i < length; ++i) {
        // Running out of input stops with i short of length, which marks the sequence invalid.
        if (pos + i >= s.size()) break;
        const auto c = static_cast<unsigned char>(s[pos + i]);
        // Only the second byte has lead-specific bounds; later ones just need to be in 80..BF.
        if (i == 1 ? (c < low || c > high) : !isContinuation(c)) break;
        cp = (cp << 6) | (c & 0x3F);
    }
    // A broken sequence is replaced as a whole (the maximal valid prefix).
    pos += i;
    valid = i == length;
    return valid ? cp : kReplacement;
}

}  // namespace

// The valid flag is dropped, so callers cannot tell a genuine U+FFFD from a replaced sequence;
// isValidUtf8 uses decodeSequence directly for that.
char32_t decodeUtf8(std::string_view s, size_t& pos) {
    bool valid;
    return decodeSequence(s, pos, valid);
}

// The byte count is picked by range alone. Example: U+4E2D is below 0x10000, so it gives E4 B8 AD.
// utf16ToUtf8 replaces lone surrogates before they reach here.
void appendUtf8(std::string& out, char32_t cp) {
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

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Each UTF-16 unit needs at least one input byte (a pair needs four), so the byte count bounds
    // the output and no reallocation occurs.
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = decodeUtf8(utf8, pos);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // Example: U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 = 0x3D gives D83D, and 0xF600
            // & 0x3FF = 0x200 gives DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        // A high surrogate joins only with an immediately following low one; otherwise each unit
        // falls to the replacement branch on its own.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        bool valid;
        decodeSequence(bytes, pos, valid);
        // Stops at the first malformed sequence without scanning the rest.
        if (!valid) return false;
    }
    return true;
}

}  // namespace platform::text
