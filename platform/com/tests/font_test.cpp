/*
 * Tests the font object through IDispatch: properties are read and written by dispatch identifier,
 * values are coerced and checked, and a bound font forwards to a FontStore. The get and put
 * helpers build the DISPPARAMS that each property call needs, and FormFont plays the store a form
 * keeps.
 */
#include "platform/com/font.h"

#include <gtest/gtest.h>

#include "platform/com/coercion.h"

namespace com {
namespace {

Variant get(IDispatch* d, DISPID id) {
    DISPPARAMS none;
    Variant v;
    EXPECT_EQ(d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr), S_OK);
    return v;
}

HRESULT put(IDispatch* d, DISPID id, Variant value) {
    // A property put passes its value as a named argument with DISPID_PROPERTYPUT, which is how
    // IDispatch tells a put's new value apart from indexed arguments.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&value, &named, 1, 1};
    return d->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr);
}

// A form's font as a form keeps it.
class FormFont : public FontStore {
public:
    FontDesc font() const override { return font_; }
    void setFont(const FontDesc& f) override {
        font_ = f;
        ++changes;
    }
    FontDesc font_;
    int changes = 0;
};

TEST(Font, PropertiesByDispatchIdentifier) {
    FontDesc desc;
    desc.name = "Tahoma";
    // CY holds a value scaled by 10000, so 82500 is 8.25 points, and the 12.5 points put below
    // becomes 125000.
    desc.size = CY{82500};
    auto font = createFont(desc);
    EXPECT_EQ(AsText(get(font.get(), DISPID_FONT_NAME)), "Tahoma");
    Variant size = get(font.get(), DISPID_FONT_SIZE);
    ASSERT_EQ(size.vt, VT_CY);
    EXPECT_EQ(size.cyVal.int64, 82500);

    ASSERT_EQ(put(font.get(), DISPID_FONT_SIZE, Variant(12.5)), S_OK);  // points, coerced to CY
    EXPECT_EQ(get(font.get(), DISPID_FONT_SIZE).cyVal.int64, 125000);
    ASSERT_EQ(put(font.get(), DISPID_FONT_BOLD, Variant(true)), S_OK);
    // Setting Bold to true moves Weight to FW_BOLD, and a Weight of 400 then reads back as not
    // bold.
    EXPECT_EQ(get(font.get(), DISPID_FONT_WEIGHT).iVal, FW_BOLD);
    ASSERT_EQ(put(font.get(), DISPID_FONT_WEIGHT, Variant(int16_t(400))), S_OK);
    EXPECT_EQ(get(font.get(), DISPID_FONT_BOLD).boolVal, VARIANT_FALSE);
    // A zero size and an empty name are both refused with CTL_E_INVALIDPROPERTYVALUE.
    EXPECT_EQ(put(font.get(), DISPID_FONT_SIZE, Variant(0)), CTL_E_INVALIDPROPERTYVALUE);
    EXPECT_EQ(put(font.get(), DISPID_FONT_NAME, Variant("")), CTL_E_INVALIDPROPERTYVALUE);

    const OLECHAR* names[] = {u"strikethrough"};
    DISPID id = 0;
    // Name lookup matches the all-lowercase spelling.
    ASSERT_EQ(font->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, DISPID_FONT_STRIKE);
    EXPECT_TRUE(ComPtr<IUnknown>(font.get()).as<IFontDisp>());
}

TEST(Font, BoundFontReadsAndWritesTheFormsFontAndCopiesFromAnother) {
    auto form = std::make_shared<FormFont>();
    auto bound = createBoundFont(form);
    ASSERT_EQ(put(bound.get(), DISPID_FONT_ITALIC, Variant(true)), S_OK);
    EXPECT_TRUE(form->font_.italic);
    form->font_.name = "宋体";
    EXPECT_EQ(AsText(get(bound.get(), DISPID_FONT_NAME)), "宋体");

    FontDesc other;
    other.name = "黑体";
    other.weight = FW_BOLD;
    other.underline = true;
    other.charset = GB2312_CHARSET;
    FontDesc copied;
    ASSERT_EQ(readFont(createFont(other).get(), &copied), S_OK);
    EXPECT_EQ(copied, other);
    EXPECT_EQ(readFont(nullptr, &copied), E_POINTER);
}

}  // namespace
}  // namespace com
