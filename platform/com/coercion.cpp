/*
 * Converts VARIANT values from one type to another for VariantChangeType, and builds the AsText,
 * VarToStr and AsInteger helpers on top of it. Each numeric source first becomes a Number, which
 * is either an exact mantissa over a power of ten or a double. Integer, currency and decimal
 * targets therefore round from the exact value, not from a binary approximation. changeType picks
 * one route by target and source: a plain copy, an interface query, an object's default value,
 * text, or a number. VariantChangeType works on an owned copy and writes dest only on success; the
 * helpers turn its failures into VariantConversionError carrying the HRESULT.
 */
#include "platform/com/coercion.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"
#include "platform/text/format_settings.h"

namespace com {

namespace {

using Int128 = __int128;
namespace text = platform::text;

// Largest DECIMAL mantissa: 2^96 - 1.
constexpr Int128 kDecimalMax = (Int128(1) << 96) - 1;
// The most fraction digits a DECIMAL may carry; toScaled rounds away any digits beyond it.
constexpr int kMaxScale = 28;
constexpr double kMinDate = -657434.0;        // 0100-01-01
constexpr double kMaxDate = 2958465.9999999;  // 9999-12-31 23:59:59

// Exact for n up to 38, since 10^38 still fits a signed 128-bit integer; a larger n would overflow
// it.
Int128 pow10(int n) {
    Int128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Divides by 10^digits, rounding half to even.
Int128 divRound(Int128 m, int digits) {
    if (digits <= 0) return m;
    // Past 38 digits even the largest mantissa is below half the divisor, so the rounded quotient
    // is 0 and the power is never computed.
    if (digits > 38) return 0;
    Int128 p = pow10(digits);
    bool neg = m < 0;
    Int128 a = neg ? -m : m;
    Int128 q = a / p;
    Int128 r = a % p;
    // Half to even on the magnitude: divRound(25, 1) gives 2 because q=2 is even, divRound(35, 1)
    // gives 4, and divRound(-25, 1) gives -2 because the sign is put back afterwards.
    if (2 * r > p || (2 * r == p && (q & 1))) ++q;
    return neg ? -q : q;
}

// A number on its way between types: exact (mantissa / 10^scale) or binary floating point.
struct Number {
    // exact selects which fields hold the value: mantissa and scale when true, real when false.
    bool exact = true;
    Int128 mantissa = 0;
    int scale = 0;
    double real = 0;

    static Number ofExact(Int128 m, int s = 0) { return {true, m, s, 0}; }
    static Number ofReal(double d) { return {false, 0, 0, d}; }

    double toDouble() const {
        if (!exact) return real;
        // The division runs in long double, so a large mantissa such as a DECIMAL's loses less
        // before the final rounding to double.
        return static_cast<double>(static_cast<long double>(mantissa) / std::pow(10.0L, scale));
    }
};

// Rounds to an integer; nullopt when it does not fit in [lo, hi].
std::optional<Int128> toInteger(const Number& n, Int128 lo, Int128 hi) {
    Int128 v;
    if (n.exact) {
        v = divRound(n.mantissa, n.scale);
    } else {
        // Infinity and NaN fit no integer type.
        if (!std::isfinite(n.real)) return std::nullopt;
        double r = std::nearbyint(n.real);  // the default rounding mode rounds half to even
        // The range is checked in double before the cast, because converting an out-of-range
        // double to Int128 is undefined. hi + 1.0 with a strict less-than lets every r up to hi
        // through, even when hi has no exact double: UINT64_MAX becomes 2^64.
        if (!(r >= static_cast<double>(lo) && r < static_cast<double>(hi) + 1.0)) return std::nullopt;
        v = static_cast<Int128>(r);
    }
    // Exact values meet only this check; for doubles it repeats the bound in integer terms.
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// Exact decimal form with up to `maxScale` fraction digits; nullopt on overflow.
std::optional<Number> toScaled(const Number& n, int maxScale, Int128 limit) {
    Number r = Number::ofExact(0, 0);
    if (n.exact) {
        r = n;
    } else {
        if (!std::isfinite(n.real)) return std::nullopt;
        // 15 significant digits, as the platform converts doubles to decimals.
        char buf[40];
        // %.14e prints one digit, 14 fraction digits and the exponent, so the loop gathers 15
        // digits. For 0.1 the text is 1.00000000000000e-01, which gives m = 100000000000000 and
        // scale 15 - 1 + 1 = 15.
        std::snprintf(buf, sizeof buf, "%.14e", n.real);
        Int128 m = 0;
        const char* p = buf;
        bool neg = *p == '-';
        if (neg) ++p;
        int digits = 0;
        for (; *p && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9') m = m * 10 + (*p - '0'), ++digits;
        int exponent = std::atoi(p + 1);
        int scale = digits - 1 - exponent;
        if (scale < 0) {
            // A negative scale means a large whole number, so the mantissa is multiplied up
            // instead. This is refused when the result would pass 38 digits; 1e20 gives scale -6
            // and m becomes 10^20.
            if (-scale > 38 - digits) return std::nullopt;
            m *= pow10(-scale);
            scale = 0;
        }
        r = Number::ofExact(neg ? -m : m, scale);
    }
    // Fraction digits beyond maxScale are rounded away half to even.
    if (r.scale > maxScale) {
        r.mantissa = divRound(r.mantissa, r.scale - maxScale);
        r.scale = maxScale;
    }
    while (r.scale > 0 && r.mantissa % 10 == 0) r.mantissa /= 10, --r.scale;
    // limit is the largest magnitude allowed; the DECIMAL caller passes 2^96 - 1.
    if (r.mantissa > limit || r.mantissa < -limit) return std::nullopt;
    return r;
}

// The blanks trimmed from text before it is read as a number or a word.
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Sign, digits, the decimal separator, digits, an exponent; blanks around. Exact while the
// digits fit in 38; nullopt when the text is no number, or (with `tooLarge` set) a number
// whose exponent puts it beyond every exact type.
std::optional<Number> parseExact(std::u16string_view s, char separator, bool& tooLarge) {
    // Cleared first, so every nullopt return except the exponent overflow leaves it false.
    tooLarge = false;
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
    Int128 m = 0;
    int digits = 0, scale = 0, significant = 0;
    bool separatorSeen = false;
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= u'0' && c <= u'9') {
            ++digits;
            // Leading zeros are not significant, so "000123" counts 3. More than 36 significant
            // digits returns nullopt with tooLarge false, which leaves the text to the floating
            // point reader.
            if (significant > 0 || c != u'0') ++significant;
            if (significant > 36) return std::nullopt;
            m = m * 10 + (c - u'0');
            if (separatorSeen) ++scale;
        } else if (c == static_cast<char16_t>(separator) && !separatorSeen) {
            separatorSeen = true;
        } else {
            break;
        }
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        bool negExp = false;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negExp = s[i++] == u'-';
        int e = 0, expDigits = 0;
        // The exponent saturates at 1000, which is enough to put any value out of range without
        // overflowing int.
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++expDigits) e = std::min(e * 10 + (s[i] - u'0'), 1000);
        if (expDigits == 0) return std::nullopt;
        // The exponent shifts the scale: "12.50e1" has m = 1250 and scale 2, and e1 makes the
        // scale 1, which is 125.0.
        scale += negExp ? e : -e;
    }
    // Any character left after the number makes the whole text no number.
    if (i != s.size()) return std::nullopt;
    if (scale < 0) {
        // A negative scale is removed by multiplying the digits up; past 37 digits in all, no
        // exact type can hold the value. An all-zero mantissa such as "0e50" is not flagged as too
        // large and goes to the floating point reader.
        if (significant - scale > 37) {
            tooLarge = significant > 0;
            return std::nullopt;
        }
        m *= pow10(-scale);
        scale = 0;
    }
    return Number::ofExact(neg ? -m : m, scale);
}

// Writes mantissa / 10^scale in decimal, dropping trailing fraction zeros and a bare separator:
// (12500, 4) gives "1.25", (5, 4) pads to "00005" and gives "0.0005", and (0, 4) gives "0".
std::string exactToText(Int128 m, int scale, char separator) {
    bool neg = m < 0;
    Int128 a = neg ? -m : m;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(a % 10)));
        a /= 10;
    } while (a > 0);
    if (scale > 0) {
        // Zero padding guarantees at least one digit before the separator.
        if (static_cast<int>(digits.size()) <= scale) digits.insert(0, static_cast<size_t>(scale + 1 - digits.size()), '0');
        digits.insert(digits.size() - static_cast<size_t>(scale), 1, separator);
        while (digits.back() == '0') digits.pop_back();
        if (digits.back() == separator) digits.pop_back();
    }
    return neg && digits != "0" ? "-" + digits : digits;
}

HRESULT storeText(VARIANT* dest, const std::string& utf8) {
    BSTR b = bstrFromUtf8(utf8);
    // A null BSTR counts as out of memory only when the text was not empty. dest is cleared only
    // after the string exists, so this failure leaves dest as it was.
    if (!b && !utf8.empty()) return E_OUTOFMEMORY;
    VariantClear(dest);
    dest->vt = VT_BSTR;
    dest->bstrVal = b;
    return S_OK;
}

// Only scalar types have a text form; anything else gives DISP_E_TYPEMISMATCH. Fractions use the
// system decimal separator.
HRESULT toText(VARIANT* dest, const VARIANT& s, uint16_t flags) {
    const auto& fmt = text::systemFormats();
    char sep = fmt.decimalSeparator;
    switch (s.vt) {
        case VT_EMPTY: return storeText(dest, "");
        case VT_I1: return storeText(dest, std::to_string(s.cVal));
        case VT_UI1: return storeText(dest, std::to_string(s.bVal));
        case VT_I2: return storeText(dest, std::to_string(s.iVal));
        case VT_UI2: return storeText(dest, std::to_string(s.uiVal));
        case VT_I4:
        // VT_INT is read through lVal like VT_I4, and VT_UINT through ulVal like VT_UI4.
        case VT_INT: return storeText(dest, std::to_string(s.lVal));
        case VT_UI4:
        case VT_UINT: return storeText(dest, std::to_string(s.ulVal));
        case VT_I8: return storeText(dest, std::to_string(s.llVal));
        case VT_UI8: return storeText(dest, std::to_string(s.ullVal));
        case VT_R4: {
            // Single precision carries 7 significant digits.
            char buf[32];
            // Rounding to 7 significant digits and reading back as a double drops the float's
            // binary tail. 0.1f is 0.100000001490116... as a double and becomes 0.1 before
            // formatting.
            std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(s.fltVal));
            return storeText(dest, text::formatFloat(std::strtod(buf, nullptr), fmt));
        }
        case VT_R8: return storeText(dest, text::formatFloat(s.dblVal, fmt));
        // Currency is a 64-bit count of ten-thousandths, so 12345 is written as 1.2345.
        case VT_CY: return storeText(dest, exactToText(s.cyVal.int64, 4, sep));
        case VT_DECIMAL: {
            // The 96-bit DECIMAL mantissa is Hi32 above Lo64; the sign is a separate flag and
            // scale counts the fraction digits.
            Int128 m = (Int128(s.decVal.Hi32) << 64) | s.decVal.Lo64;
            return storeText(dest, exactToText(s.decVal.sign & DECIMAL_NEG ? -m : m, s.decVal.scale, sep));
        }
        case VT_DATE:
            // A date the formatter cannot render becomes a type mismatch instead of escaping as an
            // exception.
            try {
                return storeText(dest, text::formatVariantDate(s.date, fmt));
            } catch (const text::ConversionError&) {
                return DISP_E_TYPEMISMATCH;
            }
        case VT_BOOL:
            if (flags & VARIANT_ALPHABOOL) return storeText(dest, text::formatBool(s.boolVal != 0));
            // Without VARIANT_ALPHABOOL a Boolean gives its numeric form, with true written as -1.
            return storeText(dest, s.boolVal ? "-1" : "0");
        default: return DISP_E_TYPEMISMATCH;
    }
}

bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters are folded, which is enough for the words "true" and "false".
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? a[i] + 32 : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? b[i] + 32 : b[i];
        if (x != y) return false;
    }
    return true;
}

std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The numeric value of a source for a numeric target; `target` decides how text is read.
HRESULT toNumber(const VARIANT& s, VARTYPE target, Number& out) {
    switch (s.vt) {
        case VT_EMPTY: out = Number::ofExact(0); return S_OK;
        case VT_I1: out = Number::ofExact(s.cVal); return S_OK;
        case VT_UI1: out = Number::ofExact(s.bVal); return S_OK;
        case VT_I2: out = Number::ofExact(s.iVal); return S_OK;
        case VT_UI2: out = Number::ofExact(s.uiVal); return S_OK;
        case VT_I4:
        case VT_INT: out = Number::ofExact(s.lVal); return S_OK;
        case VT_UI4:
        case VT_UINT: out = Number::ofExact(s.ulVal); return S_OK;
        case VT_I8: out = Number::ofExact(s.llVal); return S_OK;
        case VT_UI8: out = Number::ofExact(s.ullVal); return S_OK;
        // A true Boolean counts as -1, matching its text form.
        case VT_BOOL: out = Number::ofExact(s.boolVal ? -1 : 0); return S_OK;
        case VT_CY: out = Number::ofExact(s.cyVal.int64, 4); return S_OK;
        case VT_DECIMAL: {
            Int128 m = (Int128(s.decVal.Hi32) << 64) | s.decVal.Lo64;
            out = Number::ofExact(s.decVal.sign & DECIMAL_NEG ? -m : m, s.decVal.scale);
            return S_OK;
        }
        case VT_R4: out = Number::ofReal(s.fltVal); return S_OK;
        case VT_R8: out = Number::ofReal(s.dblVal); return S_OK;
        // A date is carried as its day count, a double.
        case VT_DATE: out = Number::ofReal(s.date); return S_OK;
        case VT_BSTR: {
            const auto& fmt = text::systemFormats();
            std::u16string_view str = Bstr::view(s.bstrVal);
            // For a date target, text is read as a date and time rather than as a number.
            if (target == VT_DATE) {
                auto d = text::parseDateTime(bstrToUtf8(s.bstrVal), fmt);
                if (!d) return DISP_E_TYPEMISMATCH;
                out = Number::ofReal(*d);
                return S_OK;
            }
            if (target == VT_BOOL) {
                auto t = trimmed(str);
                // "true" and "false" in any case are taken only for Boolean targets; other words
                // fall through to number parsing.
                if (equalsIgnoreCase(t, u"true")) return out = Number::ofExact(-1), S_OK;
                if (equalsIgnoreCase(t, u"false")) return out = Number::ofExact(0), S_OK;
            }
            // Integer, currency, decimal and Boolean targets read text exactly first, so "0.1"
            // becomes a currency of exactly 1000 ten-thousandths; floating point targets go
            // straight to parseFloat.
            if (target != VT_R4 && target != VT_R8 && target != VT_DATE) {
                bool tooLarge = false;
                if (auto exact = parseExact(str, fmt.decimalSeparator, tooLarge)) return out = *exact, S_OK;
                // An exponent too large for any exact type overflows those targets, but it is
                // still nonzero and so makes a true Boolean.
                if (tooLarge) return target == VT_BOOL ? (out = Number::ofExact(1), S_OK) : DISP_E_OVERFLOW;
            }
            // Text that parseExact refuses without setting tooLarge, such as text with more than
            // 36 significant digits, is retried as floating point.
            auto d = text::parseFloat(bstrToUtf8(s.bstrVal), fmt);
            if (!d) return DISP_E_TYPEMISMATCH;
            out = Number::ofReal(*d);
            return S_OK;
        }
        default: return DISP_E_TYPEMISMATCH;
    }
}

// Builds the value in a local VARIANT and clears dest only at the end, so every failure leaves
// dest untouched. Integer targets round half to even and give DISP_E_OVERFLOW outside their range.
HRESULT toNumeric(VARIANT* dest, const VARIANT& s, VARTYPE vt) {
    Number n;
    HRESULT h = toNumber(s, vt, n);
    if (FAILED(h)) return h;
    VARIANT r;
    VariantInit(&r);
    r.vt = vt;
    auto integer = [&](Int128 lo, Int128 hi) -> std::optional<Int128> { return toInteger(n, lo, hi); };
    switch (vt) {
        case VT_I1: {
            auto v = integer(INT8_MIN, INT8_MAX);
            if (!v) return DISP_E_OVERFLOW;
            r.cVal = static_cast<int8_t>(*v);
            break;
        }
        case VT_UI1: {
            auto v = integer(0, UINT8_MAX);
            if (!v) return DISP_E_OVERFLOW;
            r.bVal = static_cast<uint8_t>(*v);
            break;
        }
        case VT_I2: {
            auto v = integer(INT16_MIN, INT16_MAX);
            if (!v) return DISP_E_OVERFLOW;
            r.iVal = static_cast<int16_t>(*v);
            break;
        }
        case VT_UI2: {
            auto v = integer(0, UINT16_MAX);
            if (!v) return DISP_E_OVERFLOW;
            r.uiVal = static_cast<uint16_t>(*v);
            break;
        }
        case VT_I4:
        case VT_INT: {
            auto v = integer(INT32_MIN, INT32_MAX);
            if (!v) return DISP_E_OVERFLOW;
            r.lVal = static_cast<int32_t>(*v);
            break;
        }
        case VT_UI4:
        case VT_UINT: {
            auto v = integer(0, UINT32_MAX);
            if (!v) return DISP_E_OVERFLOW;
            r.ulVal = static_cast<uint32_t>(*v);
            break;
        }
        case VT_I8: {
            auto v = integer(INT64_MIN, INT64_MAX);
            if (!v) return DISP_E_OVERFLOW;
            r.llVal = static_cast<int64_t>(*v);
            break;
        }
        case VT_UI8: {
            auto v = integer(0, UINT64_MAX);
            if (!v) return DISP_E_OVERFLOW;
            r.ullVal = static_cast<uint64_t>(*v);
            break;
        }
        case VT_R4: {
            double d = n.toDouble();
            // Infinity and NaN pass through to float; only finite values above the float range
            // overflow.
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
            r.fltVal = static_cast<float>(d);
            break;
        }
        case VT_R8: r.dblVal = n.toDouble(); break;
        case VT_DATE: {
            double d = n.toDouble();
            // The negated comparison also rejects NaN.
            if (!(d >= kMinDate && d <= kMaxDate)) return DISP_E_OVERFLOW;
            r.date = d;
            break;
        }
        case VT_BOOL: {
            // Any nonzero value is true, fractions included: 0.4 gives VARIANT_TRUE.
            bool nonZero = n.exact ? n.mantissa != 0 : n.real != 0;
            r.boolVal = toVariantBool(nonZero);
            break;
        }
        case VT_CY: {
            Number c = n;
            // Exact values are rescaled to four fraction digits. 1.23456 (m 123456, scale 5)
            // rounds to 12346, and 2 (scale 0) becomes 20000.
            if (c.exact) {
                if (c.scale > 4)
                    c.mantissa = divRound(c.mantissa, c.scale - 4);
                else if (c.mantissa > pow10(30) || c.mantissa < -pow10(30))
                    return DISP_E_OVERFLOW;  // far beyond the currency range; scaling would overflow
                else
                    c.mantissa *= pow10(4 - c.scale);
            } else {
                if (!std::isfinite(c.real)) return DISP_E_OVERFLOW;
                // Doubles are scaled by 10^4 and rounded in the current rounding mode, which
                // toInteger notes is half to even by default.
                double scaled = std::nearbyint(c.real * 10000.0);
                // Keeps the double within the int64 range before it is cast to Int128.
                if (!(scaled >= -9.2233720368547758e18 && scaled < 9.2233720368547758e18)) return DISP_E_OVERFLOW;
                c.mantissa = static_cast<Int128>(scaled);
            }
            if (c.mantissa < INT64_MIN || c.mantissa > INT64_MAX) return DISP_E_OVERFLOW;
            r.cyVal.int64 = static_cast<int64_t>(c.mantissa);
            break;
        }
        case VT_DECIMAL: {
            auto d = toScaled(n, kMaxScale, kDecimalMax);
            if (!d) return DISP_E_OVERFLOW;
            Int128 a = d->mantissa < 0 ? -d->mantissa : d->mantissa;
            // The DECIMAL takes the magnitude split into its high 32 and low 64 bits, with the
            // sign as a flag.
            r.decVal = DECIMAL{0, static_cast<uint8_t>(d->scale), d->mantissa < 0 ? DECIMAL_NEG : uint8_t(0),
                               static_cast<uint32_t>(a >> 64), static_cast<uint64_t>(a)};
            // Assigning decVal writes over vt, because the DECIMAL's first field shares its
            // storage, so vt is set again.
            r.vt = VT_DECIMAL;
            break;
        }
        default: return DISP_E_TYPEMISMATCH;
    }
    // Releases whatever dest held before the new value is copied in.
    VariantClear(dest);
    *dest = r;
    return S_OK;
}

HRESULT toInterface(VARIANT* dest, const VARIANT& s, VARTYPE vt) {
    // Only interface sources qualify. A null pointer converts to a null pointer of the target type
    // without any QueryInterface.
    if (s.vt != VT_DISPATCH && s.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    IUnknown* result = nullptr;
    if (s.punkVal) {
        // The result holds its own reference from QueryInterface, and dest takes it over.
        const GUID& iid = vt == VT_DISPATCH ? IDispatch::kIid : IUnknown::kIid;
        if (FAILED(s.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&result)))) return DISP_E_TYPEMISMATCH;
    }
    VariantClear(dest);
    dest->vt = vt;
    dest->punkVal = result;
    return S_OK;
}

// Reads the object's value property (DISPID_VALUE) as a property get; any failure is reported as a
// type mismatch.
HRESULT defaultValue(const VARIANT& s, Variant& value) {
    if (!s.pdispVal) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none;
    HRESULT h = s.pdispVal->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                   value.out(), nullptr, nullptr);
    return FAILED(h) ? DISP_E_TYPEMISMATCH : S_OK;
}

HRESULT changeType(VARIANT* dest, const VARIANT& s, uint16_t flags, VARTYPE vt) {
    // An identical type is a plain copy, arrays and objects included.
    if (s.vt == vt) return VariantCopy(dest, &s);
    // Arrays convert to nothing else, and nothing converts to an array.
    if ((s.vt | vt) & VT_ARRAY) return DISP_E_TYPEMISMATCH;
    // Empty and Null targets accept only an Empty source.
    if (vt == VT_EMPTY || vt == VT_NULL) {
        if (s.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        VariantClear(dest);
        dest->vt = vt;
        return S_OK;
    }
    if (s.vt == VT_NULL || s.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return toInterface(dest, s, vt);
    if (s.vt == VT_DISPATCH || s.vt == VT_UNKNOWN) {
        // Only IDispatch can be asked for a value property, and VARIANT_NOVALUEPROP forbids even
        // that.
        if (s.vt == VT_UNKNOWN || (flags & VARIANT_NOVALUEPROP)) return DISP_E_TYPEMISMATCH;
        Variant value;
        HRESULT h = defaultValue(s, value);
        if (FAILED(h)) return h;
        // The default value must be a plain value. Rejecting another object limits the recursion
        // to one step.
        if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
        return changeType(dest, value, flags, vt);
    }
    if (vt == VT_BSTR) return toText(dest, s, flags);
    return toNumeric(dest, s, vt);
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    // Work on an owned copy of the value, so that dest may alias src and stays intact on failure.
    Variant value;
    // VariantCopyInd follows a by-reference source to the value it points at.
    HRESULT h = VariantCopyInd(&value, src);
    if (FAILED(h)) return h;
    Variant result;
    h = changeType(&result, value, flags, vt);
    if (FAILED(h)) return h;
    VariantClear(dest);
    // Moves the converted value into the cleared dest, so result no longer owns it.
    result.detach(dest);
    return S_OK;
}

namespace {

std::string textOf(const VARIANT& v, bool nullIsEmpty) {
    // Null is caught here, directly or behind a reference, so VarToStr can turn it into empty text
    // and AsText can name it in the message.
    const VARIANT& value = derefVariant(v);
    if (value.vt == VT_NULL || (value.vt == (VT_NULL | VT_BYREF))) {
        if (nullIsEmpty) return "";
        throw VariantConversionError("Could not convert variant of type (Null) into type (String)",
                                     DISP_E_TYPEMISMATCH);
    }
    Variant text;
    // VARIANT_ALPHABOOL makes Booleans read True and False.
    HRESULT h = VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR);
    if (FAILED(h)) throw VariantConversionError("Could not convert variant into type (String)", h);
    return bstrToUtf8(text.bstrVal);
}

}  // namespace

std::string AsText(const VARIANT& v) { return textOf(v, false); }

std::string VarToStr(const VARIANT& v) { return textOf(v, true); }

int32_t AsInteger(const VARIANT& v) {
    Variant value;
    HRESULT h = VariantCopyInd(&value, &v);
    if (FAILED(h)) throw VariantConversionError("Could not read variant", h);
    // Text is parsed here to allow hexadecimal; every other type goes through VariantChangeType to
    // VT_I4.
    if (value.vt == VT_BSTR) {
        std::u16string_view s = trimmed(Bstr::view(value.bstrVal));
        // The sign is read before the prefix, so "-$10" gives -16.
        bool neg = !s.empty() && s.front() == u'-';
        if (!s.empty() && (s.front() == u'-' || s.front() == u'+')) s.remove_prefix(1);
        int base = 10;
        if (!s.empty() && s.front() == u'$')
            base = 16, s.remove_prefix(1);
        else if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X'))
            base = 16, s.remove_prefix(2);
        if (s.empty()) throw VariantConversionError("'' is not a valid integer value", DISP_E_TYPEMISMATCH);
        int64_t n = 0;
        for (char16_t c : s) {
            int d = c >= u'0' && c <= u'9'                 ? c - u'0'
                    : base == 16 && c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : base == 16 && c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                           : -1;
            if (d < 0)
                throw VariantConversionError("'" + bstrToUtf8(value.bstrVal) + "' is not a valid integer value",
                                             DISP_E_TYPEMISMATCH);
            n = n * base + d;
            // Once the value passes 2^32 no 32-bit result is possible, so accumulation stops
            // before int64 could overflow. The range check below then throws.
            if (n > (int64_t(1) << 32)) break;
        }
        // Hexadecimal texts name the 32-bit pattern ("$FFFFFFFF" is -1).
        if (base == 16 && !neg && n <= UINT32_MAX) return static_cast<int32_t>(static_cast<uint32_t>(n));
        // A negated hex text is range-checked like a decimal one: "-$FFFFFFFF" gives -4294967295
        // and throws.
        if (neg) n = -n;
        if (n < INT32_MIN || n > INT32_MAX)
            throw VariantConversionError("'" + bstrToUtf8(value.bstrVal) + "' is out of the integer range",
                                         DISP_E_OVERFLOW);
        return static_cast<int32_t>(n);
    }
    Variant number;
    // Flags are 0, so an object still converts through its default value.
    h = VariantChangeType(&number, &value, 0, VT_I4);
    if (FAILED(h)) throw VariantConversionError("Could not convert variant into type (Integer)", h);
    return number.lVal;
}

}  // namespace com
