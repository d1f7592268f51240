/*
 * Converts GUIDs to and from the braced 8-4-4-4-12 hex text form, parsing with checks on length,
 * braces and dashes, and formatting in uppercase.
 */
#include "platform/com/guid.h"

#include <cstdio>

namespace com {

namespace {

// Accepts upper or lower case digits; an empty text gives 0 and any other character fails the
// whole field.
std::optional<uint64_t> parseHex(std::string_view text) {
    uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}

}  // namespace

std::optional<GUID> parseGuid(std::string_view text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return std::nullopt;
    auto d1 = parseHex(text.substr(1, 8));
    auto d2 = parseHex(text.substr(10, 4));
    auto d3 = parseHex(text.substr(15, 4));
    auto d4a = parseHex(text.substr(20, 4));
    auto d4b = parseHex(text.substr(25, 12));
    if (!d1 || !d2 || !d3 || !d4a || !d4b) return std::nullopt;
    GUID g;
    g.Data1 = static_cast<uint32_t>(*d1);
    g.Data2 = static_cast<uint16_t>(*d2);
    g.Data3 = static_cast<uint16_t>(*d3);
    // The fourth group's four digits fill Data4[0] and Data4[1], high byte first.
    g.Data4[0] = static_cast<uint8_t>(*d4a >> 8);
    g.Data4[1] = static_cast<uint8_t>(*d4a);
    // The last twelve digits give six bytes, most significant first: shift 40 for Data4[2] down to
    // 0 for Data4[7].
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(*d4b >> (8 * (5 - i)));
    return g;
}

std::string formatGuid(const GUID& g) {
    // 38 characters plus the terminator.
    char buf[39];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

}  // namespace com
