// Scalar types of the component object layer, sized as on the original platform.
// LONG is 32 bits here: C++ `long` is 64-bit on Linux and must never appear in an interface.
#pragma once

#include <cstdint>

namespace com {

using LONG = int32_t;
using ULONG = uint32_t;
using HRESULT = int32_t;
using SCODE = int32_t;
using DISPID = int32_t;
using MEMBERID = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// Automation Boolean: a distinct type so that it is never mistaken for a 16-bit integer
// when interface signatures are read by the dispatch generator. True is -1.
enum VARIANT_BOOL : int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };

inline constexpr VARIANT_BOOL toVariantBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// Days since 1899-12-30; the fraction is the time of day.
using DATE = double;

// Currency: a fixed-point number scaled by 10000. (No member initialisers: both sit in VARIANT's union.)
struct CY {
    int64_t int64;
    friend bool operator==(const CY&, const CY&) = default;
};

// A 96-bit unsigned integer with a decimal scale (0..28) and a sign (0 or 0x80).
struct DECIMAL {
    uint16_t wReserved;
    uint8_t scale;
    uint8_t sign;
    uint32_t Hi32;
    uint64_t Lo64;
    friend bool operator==(const DECIMAL&, const DECIMAL&) = default;
};
inline constexpr uint8_t DECIMAL_NEG = 0x80;

}  // namespace com
