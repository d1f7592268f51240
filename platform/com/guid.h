// 128-bit interface and class identifiers, with the registry's "{xxxxxxxx-xxxx-...}" text form.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace com {

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    std::array<uint8_t, 8> Data4{};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline constexpr GUID GUID_NULL{};

// Parses "{01234567-89AB-CDEF-0123-456789ABCDEF}" (braces required, hex digits in any case).
std::optional<GUID> parseGuid(std::string_view text);

// Formats as "{01234567-89AB-CDEF-0123-456789ABCDEF}" in upper case, as the registry holds it.
std::string formatGuid(const GUID& guid);

// Compile-time parse of the same text form, for identifiers written in headers.
consteval GUID makeGuid(std::string_view text) {
    auto hex = [&](size_t pos, size_t count) {
        uint64_t v = 0;
        for (size_t i = 0; i < count; ++i) {
            char c = text[pos + i];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : throw "bad hex digit in GUID";
            v = v * 16 + static_cast<uint64_t>(d);
        }
        return v;
    };
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        throw "malformed GUID text";
    GUID g;
    g.Data1 = static_cast<uint32_t>(hex(1, 8));
    g.Data2 = static_cast<uint16_t>(hex(10, 4));
    g.Data3 = static_cast<uint16_t>(hex(15, 4));
    g.Data4[0] = static_cast<uint8_t>(hex(20, 2));
    g.Data4[1] = static_cast<uint8_t>(hex(22, 2));
    for (size_t i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(hex(25 + 2 * i, 2));
    return g;
}

}  // namespace com

template <>
struct std::hash<com::GUID> {
    size_t operator()(const com::GUID& g) const noexcept {
        size_t h = g.Data1 ^ (static_cast<size_t>(g.Data2) << 32) ^ (static_cast<size_t>(g.Data3) << 48);
        for (uint8_t b : g.Data4) h = h * 131 + b;
        return h;
    }
};
