/*
 * Tests VariantChangeType and the AsText, VarToStr and AsInteger helpers against values a page
 * passes to typed parameters: text, numbers, booleans, Empty, Null, currency, decimals, dates and
 * objects. Each case is a source, a target type, the expected HRESULT and, on success, the
 * expected value, and check runs the cases one by one. DefaultValued stands in for an object whose
 * conversion goes through its DISPID_VALUE property.
 */
#include "platform/com/coercion.h"

#include <gtest/gtest.h>

#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace com {
namespace {

// An object whose default value (DISPID 0) is a fixed text, as a page object's String(obj).
class DefaultValued : public ComObject<DefaultValued, IDispatch> {
public:
    explicit DefaultValued(Variant value) : value_(std::move(value)) {}
    HRESULT GetTypeInfoCount(uint32_t* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const OLECHAR* const*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    // Answers only a property get of DISPID_VALUE, copying the stored value out; any other call
    // gets DISP_E_MEMBERNOTFOUND. A conversion that asks for the default value therefore receives
    // exactly this value.
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   uint32_t*) override {
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        return VariantCopy(result, &value_);
    }

private:
    Variant value_;
};

Variant text(const char* s) { return Variant(s); }

// Labels a case in failure messages: text in quotes, otherwise its VarToStr text with its vt, or
// the vt alone when VarToStr throws.
std::string describe(const VARIANT& v) {
    if (v.vt == VT_BSTR) return "\"" + bstrToUtf8(v.bstrVal) + "\"";
    try {
        return VarToStr(v) + " (vt " + std::to_string(v.vt) + ")";
    } catch (const VariantConversionError&) {
        return "vt " + std::to_string(v.vt);
    }
}

struct Case {
    Variant from;
    VARTYPE to;
    HRESULT hr;
    Variant expected;  // compared when hr is S_OK
};

// Converts with flags 0, and the trace names the source and the target type on any failure. Values
// are compared only when both the call and the case give S_OK: text by content, doubles within a
// few ulps, decimals exactly, and anything else through llVal.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Variant out;
        HRESULT h = VariantChangeType(&out, &c.from, 0, c.to);
        SCOPED_TRACE(describe(c.from) + " -> vt " + std::to_string(c.to));
        EXPECT_EQ(h, c.hr);
        if (h != S_OK || c.hr != S_OK) continue;
        ASSERT_EQ(out.vt, c.expected.vt);
        switch (out.vt) {
            case VT_BSTR: EXPECT_EQ(bstrToUtf8(out.bstrVal), bstrToUtf8(c.expected.bstrVal)); break;
            case VT_R8: EXPECT_DOUBLE_EQ(out.dblVal, c.expected.dblVal); break;
            case VT_DECIMAL: EXPECT_EQ(out.decVal, c.expected.decVal); break;
            default: EXPECT_EQ(out.llVal, c.expected.llVal) << "value differs"; break;
        }
    }
}

// Numbers print with at most 15 significant digits, so 1/3 gives fifteen 3s, and very large or
// small values switch to E notation. true gives "-1", and Empty gives "" while Null fails.
// Currency counts ten-thousandths, so CY{-12345} is -1.2345 and CY{20000} prints "2" with no
// trailing zeros. DECIMAL{0, 3, DECIMAL_NEG, 0, 5} is 5 scaled by 10^-3 and negated: "-0.005".
TEST(Coercion, PageValuesIntoTextParameters) {
    check({
        {text("as is"), VT_BSTR, S_OK, text("as is")},
        {Variant(int32_t(42)), VT_BSTR, S_OK, text("42")},
        {Variant(0.1), VT_BSTR, S_OK, text("0.1")},
        {Variant(1.0 / 3), VT_BSTR, S_OK, text("0.333333333333333")},
        {Variant(1e20), VT_BSTR, S_OK, text("1E20")},
        {Variant(1.5e-7), VT_BSTR, S_OK, text("1.5E-7")},
        {Variant(true), VT_BSTR, S_OK, text("-1")},
        {Variant(false), VT_BSTR, S_OK, text("0")},
        {Variant(Null), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
        {Variant(), VT_BSTR, S_OK, text("")},
        {Variant(1.1f), VT_BSTR, S_OK, text("1.1")},
        {Variant(CY{-12345}), VT_BSTR, S_OK, text("-1.2345")},
        {Variant(CY{20000}), VT_BSTR, S_OK, text("2")},
        {Variant(DECIMAL{0, 3, DECIMAL_NEG, 0, 5}), VT_BSTR, S_OK, text("-0.005")},
        {Variant::fromDate(46367.5), VT_BSTR, S_OK, text("2026-12-11 12:00:00")},
        {Variant::fromError(E_FAIL), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    });
}

// Text is trimmed, and "2.5" passes through floating point and then rounds. Halves round to even:
// 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. 2147483647.5 rounds to the even 2147483648, one past
// INT32_MAX, so it overflows where 2147483647.4 does not. CY{25000} is 2.5 and CY{35000} is 3.5,
// and they round the same way. Each target's own range decides overflow: 128 for VT_I1, -1 for
// VT_UI1.
TEST(Coercion, PageValuesIntoIntegerParameters) {
    check({
        {text(" 12 "), VT_I4, S_OK, Variant(int32_t(12))},
        {text("-7"), VT_I2, S_OK, Variant(int16_t(-7))},
        {text(""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {text("12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {text("2.5"), VT_I4, S_OK, Variant(int32_t(2))},
        {text("99999999999"), VT_I4, DISP_E_OVERFLOW, {}},
        {Variant(2.5), VT_I4, S_OK, Variant(int32_t(2))},
        {Variant(3.5), VT_I4, S_OK, Variant(int32_t(4))},
        {Variant(-2.5), VT_I4, S_OK, Variant(int32_t(-2))},
        {Variant(2147483647.4), VT_I4, S_OK, Variant(int32_t(2147483647))},
        {Variant(2147483647.5), VT_I4, DISP_E_OVERFLOW, {}},
        {Variant(-2147483648.0), VT_I4, S_OK, Variant(int32_t(INT32_MIN))},
        {Variant(int32_t(128)), VT_I1, DISP_E_OVERFLOW, {}},
        {Variant(int32_t(-128)), VT_I1, S_OK, Variant(int8_t(-128))},
        {Variant(int32_t(32768)), VT_I2, DISP_E_OVERFLOW, {}},
        {Variant(int32_t(-1)), VT_UI1, DISP_E_OVERFLOW, {}},
        {Variant(1e300), VT_I4, DISP_E_OVERFLOW, {}},
        {Variant(true), VT_I4, S_OK, Variant(int32_t(-1))},
        {Variant(false), VT_I2, S_OK, Variant(int16_t(0))},
        {Variant(Null), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant(), VT_I4, S_OK, Variant(int32_t(0))},
        {Variant(CY{25000}), VT_I4, S_OK, Variant(int32_t(2))},
        {Variant(CY{35000}), VT_I4, S_OK, Variant(int32_t(4))},
        {text("9223372036854775807"), VT_I8, S_OK, Variant(int64_t(INT64_MAX))},
    });
}

// Text converts when it is True or False in any case, with spaces around it, or when it is a
// number, with any non-zero number true. Other words and empty text fail. 0.5 is true because it
// is compared with zero, not rounded first.
TEST(Coercion, PageValuesIntoBooleanParameters) {
    check({
        {text("TRUE"), VT_BOOL, S_OK, Variant(true)},
        {text(" false "), VT_BOOL, S_OK, Variant(false)},
        {text("0"), VT_BOOL, S_OK, Variant(false)},
        {text("2"), VT_BOOL, S_OK, Variant(true)},
        {text("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        {text(""), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        {Variant(0.5), VT_BOOL, S_OK, Variant(true)},
        {Variant(int32_t(0)), VT_BOOL, S_OK, Variant(false)},
        {Variant(Null), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        {Variant(), VT_BOOL, S_OK, Variant(false)},
    });
}

// An object converts through its DISPID_VALUE property: "17" then converts on to 17, while
// "[object Object]" is text that gives no integer. A null dispatch pointer has no value to fetch.
// VARIANT_NOVALUEPROP stops that lookup, so the same object fails even as text. VT_UNKNOWN needs
// no value and yields the object's IUnknown.
TEST(Coercion, ObjectsConvertThroughTheirDefaultValue) {
    auto obj = DefaultValued::create(text("[object Object]"));
    auto num = DefaultValued::create(text("17"));
    check({
        {Variant(static_cast<IDispatch*>(obj.get())), VT_BSTR, S_OK, text("[object Object]")},
        {Variant(static_cast<IDispatch*>(num.get())), VT_I4, S_OK, Variant(int32_t(17))},
        {Variant(static_cast<IDispatch*>(obj.get())), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {Variant(static_cast<IDispatch*>(nullptr)), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    });
    Variant out;
    Variant from(static_cast<IDispatch*>(obj.get()));
    EXPECT_EQ(VariantChangeType(&out, &from, VARIANT_NOVALUEPROP, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &from, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(out.punkVal, obj->unknown());
}

// Text takes only '.' as the decimal point at locale 0. Currency keeps four decimals and rounds
// halves to even: "12.34567" gives 123457, 0.00005 is half a unit and gives 0, 0.00025 gives 2 and
// 0.00035 gives 4. "1e-400" reads as 0, while "1e400" overflows both VT_I4 and VT_DECIMAL. The
// largest DECIMAL is 2^96 - 1 = 79228162514264337593543950335, all ones in Hi32 and Lo64, so one
// more overflows.
TEST(Coercion, NumbersBetweenExactAndFloatingTypes) {
    check({
        {text("1.5"), VT_R8, S_OK, Variant(1.5)},
        {text("1,5"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {text("12.34567"), VT_CY, S_OK, Variant(CY{123457})},
        {Variant(0.00005), VT_CY, S_OK, Variant(CY{0})},
        {text("0.00025"), VT_CY, S_OK, Variant(CY{2})},
        {text("0.00035"), VT_CY, S_OK, Variant(CY{4})},
        {Variant(1e19), VT_CY, DISP_E_OVERFLOW, {}},
        {text("999999999999999999999999999999999"), VT_CY, DISP_E_OVERFLOW, {}},
        {text("1e-400"), VT_I4, S_OK, Variant(int32_t(0))},
        {text("1e400"), VT_I4, DISP_E_OVERFLOW, {}},
        {text("1e400"), VT_DECIMAL, DISP_E_OVERFLOW, {}},
        {Variant(0.1), VT_DECIMAL, S_OK, Variant(DECIMAL{0, 1, 0, 0, 1})},
        {text("-79228162514264337593543950335"), VT_DECIMAL, S_OK,
         Variant(DECIMAL{0, 0, DECIMAL_NEG, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF})},
        {text("79228162514264337593543950336"), VT_DECIMAL, DISP_E_OVERFLOW, {}},
        {Variant(CY{15000}), VT_R8, S_OK, Variant(1.5)},
    });
    Variant out;
    Variant big(1e10);
    // 1e10 days lies outside the range VT_DATE can hold.
    EXPECT_EQ(VariantChangeType(&out, &big, 0, VT_DATE), DISP_E_OVERFLOW);
    Variant day(text("2026-12-11"));
    // A date without a time of day converts to a whole day count with no fractional part.
    ASSERT_EQ(VariantChangeType(&out, &day, 0, VT_DATE), S_OK);
    EXPECT_EQ(out.date, 46367.0);
}

// The destination may be the source itself, and on failure the source keeps its type and value. A
// by-reference source is read through its pointer, so VARIANT_TRUE behind pboolVal gives "-1".
TEST(Coercion, InPlaceAndByReferenceSources) {
    Variant v(text("5"));
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 5);

    Variant bad(text("x"));
    EXPECT_EQ(VariantChangeType(&bad, &bad, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(bad.vt, VT_BSTR);  // unchanged on failure

    VARIANT_BOOL flag = VARIANT_TRUE;
    Variant ref;
    ref.vt = VT_BOOL | VT_BYREF;
    ref.pboolVal = &flag;
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(bstrToUtf8(out.bstrVal), "-1");
}

// These helpers differ from VariantChangeType: a boolean reads "True", and Null throws from AsText
// but gives "" from VarToStr. AsInteger accepts the hexadecimal prefixes "$" and "0x", and
// "$FFFFFFFF" fills all 32 bits to read -1, yet decimal "2147483648" throws. Text with a fraction
// throws, although the double 2.5 rounds to 2, and 1e12 is out of range.
TEST(ValueHelpers, TextAndIntegerOfValues) {
    EXPECT_EQ(AsText(Variant()), "");
    EXPECT_EQ(AsText(Variant(true)), "True");
    EXPECT_EQ(AsText(Variant(2.5)), "2.5");
    EXPECT_THROW(AsText(Variant(Null)), VariantConversionError);
    EXPECT_EQ(VarToStr(Variant(Null)), "");
    EXPECT_EQ(VarToStr(Variant(int32_t(-3))), "-3");

    struct IntCase {
        Variant v;
        int32_t expected;
    };
    for (const IntCase& c : std::vector<IntCase>{{text(" 42 "), 42},
                                                 {text("$1F4"), 500},
                                                 {text("0x1f4"), 500},
                                                 {text("-12"), -12},
                                                 {text("$FFFFFFFF"), -1},
                                                 {Variant(true), -1},
                                                 {Variant(), 0},
                                                 {Variant(2.5), 2}})
        EXPECT_EQ(AsInteger(c.v), c.expected) << describe(c.v);
    for (const Variant& bad : {text("1.5"), text("12abc"), text(""), text("0x"), text("2147483648"), Variant(Null),
                               Variant(1e12)})
        EXPECT_THROW(AsInteger(bad), VariantConversionError) << describe(bad);
}

}  // namespace
}  // namespace com
