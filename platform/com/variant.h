// VARIANT: the tagged value that crosses IDispatch, its lifetime functions
// (VariantInit/Clear/Copy/CopyInd) and Variant, the owning wrapper.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace com {

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

enum VarType : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_USERDEFINED = 29,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    uint16_t wReserved1 = 0;
    uint16_t wReserved2 = 0;
    uint16_t wReserved3 = 0;
    union {
        int64_t llVal = 0;
        int32_t lVal;
        uint8_t bVal;
        int16_t iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        int8_t cVal;
        uint16_t uiVal;
        uint32_t ulVal;
        uint64_t ullVal;
        int32_t intVal;
        uint32_t uintVal;
        DECIMAL decVal;
        // VT_BYREF forms: point at storage owned by someone else.
        uint8_t* pbVal;
        int16_t* piVal;
        int32_t* plVal;
        int64_t* pllVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        DECIMAL* pdecVal;
        int8_t* pcVal;
        uint16_t* puiVal;
        uint32_t* pulVal;
        uint64_t* pullVal;
        void* byref;
    };
};

using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Frees what the variant owns (BSTR, interface reference, array) and leaves it Empty.
HRESULT VariantClear(VARIANT* v);
// Deep copy into `dest` (cleared first); references are AddRef'ed, texts and arrays copied.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, but a VT_BYREF source is copied as the value it points at.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);

// The value behind any number of VT_BYREF|VT_VARIANT indirections (the variant itself
// when it is not such a reference).
const VARIANT& derefVariant(const VARIANT& v);

// Marker for constructing a Null variant.
struct NullValue {};
inline constexpr NullValue Null{};

// Owns the value of one VARIANT; passes as VARIANT* where the layer expects one.
class Variant : public VARIANT {
public:
    Variant() = default;
    Variant(NullValue) { vt = VT_NULL; }
    Variant(int32_t v) { vt = VT_I4, lVal = v; }
    Variant(int16_t v) { vt = VT_I2, iVal = v; }
    Variant(int8_t v) { vt = VT_I1, cVal = v; }
    Variant(uint8_t v) { vt = VT_UI1, bVal = v; }
    Variant(int64_t v) { vt = VT_I8, llVal = v; }
    Variant(float v) { vt = VT_R4, fltVal = v; }
    Variant(double v) { vt = VT_R8, dblVal = v; }
    Variant(bool v) { vt = VT_BOOL, boolVal = toVariantBool(v); }
    Variant(VARIANT_BOOL v) { vt = VT_BOOL, boolVal = v; }
    Variant(CY v) { vt = VT_CY, cyVal = v; }
    Variant(DECIMAL v) { decVal = v, vt = VT_DECIMAL; }
    Variant(std::string_view utf8);
    Variant(const char* utf8) : Variant(std::string_view(utf8)) {}
    Variant(const std::string& utf8) : Variant(std::string_view(utf8)) {}
    Variant(std::u16string_view text);
    Variant(Bstr text) { vt = VT_BSTR, bstrVal = text.release(); }
    // Holds a new reference to the object.
    Variant(IDispatch* object);
    Variant(IUnknown* object);

    static Variant fromDate(DATE d);
    static Variant fromError(SCODE code);
    // Takes over the value of `v` (left Empty).
    static Variant adopt(VARIANT* v);

    Variant(const Variant& o);
    Variant(const VARIANT& o);
    Variant(Variant&& o) noexcept;
    Variant& operator=(const Variant& o);
    Variant& operator=(Variant&& o) noexcept;
    ~Variant() { VariantClear(this); }

    VARTYPE type() const { return vt; }
    bool isEmpty() const { return vt == VT_EMPTY; }
    bool isNull() const { return vt == VT_NULL; }

    void clear() { VariantClear(this); }
    // Moves the value out into a caller-owned VARIANT (which must not own a value).
    void detach(VARIANT* out);
    // Address for an out parameter; clears the current value first.
    VARIANT* out() {
        clear();
        return this;
    }
};

}  // namespace com
