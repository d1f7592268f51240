// Value coercion between VARIANT types, as late-bound calls convert their arguments,
// and the value helpers the host's code uses (AsText, VarToStr, AsInteger).
// Numbers and dates become text in the shared system formats.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/com/variant.h"

namespace com {

inline constexpr uint16_t VARIANT_NOVALUEPROP = 0x01;  // do not ask an object for its default value
inline constexpr uint16_t VARIANT_ALPHABOOL = 0x02;    // Booleans become "True"/"False", not "-1"/"0"

// Converts `src` (references followed) into type `vt` and stores it in `dest`, which may be
// `src` itself. Integers from fractions round half to even; out of range gives
// DISP_E_OVERFLOW, an impossible conversion (Null, text that is no number) DISP_E_TYPEMISMATCH.
// An object converts through its default value (DISPID 0) unless VARIANT_NOVALUEPROP is set.
// On failure `dest` is left as it was.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);

// A conversion the value helpers cannot make; code() is the HRESULT VariantChangeType gave.
class VariantConversionError : public std::runtime_error {
public:
    VariantConversionError(const std::string& what, HRESULT code) : std::runtime_error(what), code_(code) {}
    HRESULT code() const { return code_; }

private:
    HRESULT code_;
};

// Text of a value: Empty gives "", Booleans "True"/"False"; Null throws.
std::string AsText(const VARIANT& v);
// As AsText, but Null gives "".
std::string VarToStr(const VARIANT& v);
// Integer of a value: Empty 0, Booleans -1/0, text as decimal or as hexadecimal after
// "$" or "0x"; other numbers rounded half to even. Null, other text and values out of
// the 32-bit range throw.
int32_t AsInteger(const VARIANT& v);

}  // namespace com
