/*
 * Implements the font object behind IFontDisp, whose properties read and write a FontStore. Font
 * exposes each property as a get/put v-table pair, and kFontMembers describes them by DISPID so
 * DispatchImpl drives late-bound access. createFont gives a font its own OwnFontStore, while
 * createBoundFont shares a caller's store so writes reach it. readFont copies any font object's
 * state into a FontDesc through late-bound property gets.
 */
#include "platform/com/font.h"

#include "platform/com/coercion.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/object.h"
#include "platform/com/stdole.h"

namespace com {

namespace {

// The font's properties as v-table members, so the description drives its IDispatch.
struct IFontProperties : IFontDisp {
    static constexpr GUID kIid = makeGuid("{8E0F5C61-2B7A-4D93-9C1E-5A6B7C8D9E01}");
    using Base = IFontDisp;
    virtual HRESULT get_Name(BSTR* v) = 0;
    virtual HRESULT put_Name(BSTR v) = 0;
    virtual HRESULT get_Size(CY* v) = 0;
    virtual HRESULT put_Size(CY v) = 0;
    virtual HRESULT get_Bold(VARIANT_BOOL* v) = 0;
    virtual HRESULT put_Bold(VARIANT_BOOL v) = 0;
    virtual HRESULT get_Italic(VARIANT_BOOL* v) = 0;
    virtual HRESULT put_Italic(VARIANT_BOOL v) = 0;
    virtual HRESULT get_Underline(VARIANT_BOOL* v) = 0;
    virtual HRESULT put_Underline(VARIANT_BOOL v) = 0;
    virtual HRESULT get_Strikethrough(VARIANT_BOOL* v) = 0;
    virtual HRESULT put_Strikethrough(VARIANT_BOOL v) = 0;
    virtual HRESULT get_Weight(int16_t* v) = 0;
    virtual HRESULT put_Weight(int16_t v) = 0;
    virtual HRESULT get_Charset(int16_t* v) = 0;
    virtual HRESULT put_Charset(int16_t v) = 0;

protected:
    ~IFontProperties() = default;
};

// Getter and setter of one property share its DISPID, and the invoke flags pick between them; Bold
// has no field of its own and works through weight.
constexpr MemberDesc kFontMembers[] = {
    propget<&IFontProperties::get_Name>(DISPID_FONT_NAME, "Name"),
    propput<&IFontProperties::put_Name>(DISPID_FONT_NAME, "Name"),
    propget<&IFontProperties::get_Size>(DISPID_FONT_SIZE, "Size"),
    propput<&IFontProperties::put_Size>(DISPID_FONT_SIZE, "Size"),
    propget<&IFontProperties::get_Bold>(DISPID_FONT_BOLD, "Bold"),
    propput<&IFontProperties::put_Bold>(DISPID_FONT_BOLD, "Bold"),
    propget<&IFontProperties::get_Italic>(DISPID_FONT_ITALIC, "Italic"),
    propput<&IFontProperties::put_Italic>(DISPID_FONT_ITALIC, "Italic"),
    propget<&IFontProperties::get_Underline>(DISPID_FONT_UNDER, "Underline"),
    propput<&IFontProperties::put_Underline>(DISPID_FONT_UNDER, "Underline"),
    propget<&IFontProperties::get_Strikethrough>(DISPID_FONT_STRIKE, "Strikethrough"),
    propput<&IFontProperties::put_Strikethrough>(DISPID_FONT_STRIKE, "Strikethrough"),
    propget<&IFontProperties::get_Weight>(DISPID_FONT_WEIGHT, "Weight"),
    propput<&IFontProperties::put_Weight>(DISPID_FONT_WEIGHT, "Weight"),
    propget<&IFontProperties::get_Charset>(DISPID_FONT_CHARSET, "Charset"),
    propput<&IFontProperties::put_Charset>(DISPID_FONT_CHARSET, "Charset"),
};



}  // namespace

// Font's DispatchImpl uses this description for both IDispatch calls and GetTypeInfo.
constexpr InterfaceDesc kFontDispDesc{"IFontDisp", IFontDisp::kIid, kFontMembers, "", TYPEFLAG_FDISPATCHABLE,
                                      true, 1, 0, &kStdOleLibrary};

namespace {

// Holds the state of a font made by createFont, which no other object sees.
class OwnFontStore : public FontStore {
public:
    explicit OwnFontStore(FontDesc font) : font_(std::move(font)) {}
    FontDesc font() const override { return font_; }
    void setFont(const FontDesc& font) override { font_ = font; }

private:
    FontDesc font_;
};

class Font : public ComObject<Font, DispatchImpl<IFontProperties, kFontDispDesc>> {
public:
    // The store is shared, so font objects bound to one store see each other's writes.
    explicit Font(std::shared_ptr<FontStore> store) : store_(std::move(store)) {}

    HRESULT get_Name(BSTR* v) override { return *v = bstrFromUtf8(store_->font().name), S_OK; }
    HRESULT put_Name(BSTR v) override {
        // An empty name is refused and the font is left unchanged.
        if (SysStringLen(v) == 0) return CTL_E_INVALIDPROPERTYVALUE;
        return change([&](FontDesc& f) { f.name = bstrToUtf8(v); });
    }
    HRESULT get_Size(CY* v) override { return *v = store_->font().size, S_OK; }
    HRESULT put_Size(CY v) override {
        // Size is in CY units, points times 10000, so 90000 is 9 pt; zero or negative sizes are
        // refused.
        if (v.int64 <= 0) return CTL_E_INVALIDPROPERTYVALUE;
        return change([&](FontDesc& f) { f.size = v; });
    }
    HRESULT get_Bold(VARIANT_BOOL* v) override { return *v = toVariantBool(store_->font().bold()), S_OK; }
    HRESULT put_Bold(VARIANT_BOOL v) override {
        // Bold true sets weight 700 and false 400, so a font of weight 600 made not bold becomes
        // 400; get_Bold reads true for weights from 700 up, 800 included.
        return change([&](FontDesc& f) { f.weight = v ? FW_BOLD : FW_NORMAL; });
    }
    HRESULT get_Italic(VARIANT_BOOL* v) override { return *v = toVariantBool(store_->font().italic), S_OK; }
    HRESULT put_Italic(VARIANT_BOOL v) override { return change([&](FontDesc& f) { f.italic = v != 0; }); }
    HRESULT get_Underline(VARIANT_BOOL* v) override { return *v = toVariantBool(store_->font().underline), S_OK; }
    HRESULT put_Underline(VARIANT_BOOL v) override { return change([&](FontDesc& f) { f.underline = v != 0; }); }
    HRESULT get_Strikethrough(VARIANT_BOOL* v) override {
        return *v = toVariantBool(store_->font().strikethrough), S_OK;
    }
    HRESULT put_Strikethrough(VARIANT_BOOL v) override {
        return change([&](FontDesc& f) { f.strikethrough = v != 0; });
    }
    HRESULT get_Weight(int16_t* v) override { return *v = store_->font().weight, S_OK; }
    HRESULT put_Weight(int16_t v) override {
        // Weights outside 0 to 1000 are refused; Charset takes any value.
        if (v < 0 || v > 1000) return CTL_E_INVALIDPROPERTYVALUE;
        return change([&](FontDesc& f) { f.weight = v; });
    }
    HRESULT get_Charset(int16_t* v) override { return *v = store_->font().charset, S_OK; }
    HRESULT put_Charset(int16_t v) override { return change([&](FontDesc& f) { f.charset = v; }); }

private:
    template <class Edit>
    HRESULT change(Edit edit) {
        // Each edit rewrites the whole FontDesc read fresh from the store, so a bound store sees
        // one setFont per property and keeps edits made through other font objects.
        FontDesc f = store_->font();
        edit(f);
        store_->setFont(f);
        return S_OK;
    }

    std::shared_ptr<FontStore> store_;
};

HRESULT getProperty(IDispatch* font, DISPID id, VARTYPE vt, Variant& out) {
    DISPPARAMS none;
    Variant raw;
    // A property get by DISPID with no arguments works on any IDispatch, not only fonts made here;
    // the answer is then coerced to the wanted type.
    HRESULT h = font->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &raw, nullptr, nullptr);
    if (FAILED(h)) return h;
    return VariantChangeType(&out, &raw, 0, vt);
}

}  // namespace

ComPtr<IFontDisp> createFont(const FontDesc& font) {
    return createBoundFont(std::make_shared<OwnFontStore>(font));
}

ComPtr<IFontDisp> createBoundFont(std::shared_ptr<FontStore> store) { return Font::create(std::move(store)); }

HRESULT readFont(IDispatch* font, FontDesc* out) {
    if (!font || !out) return E_POINTER;
    FontDesc f;
    Variant v;
    HRESULT h;
    // Bold is not read because weight carries it; the first failing property returns its code and
    // leaves *out untouched.
    if (FAILED(h = getProperty(font, DISPID_FONT_NAME, VT_BSTR, v))) return h;
    f.name = bstrToUtf8(v.bstrVal);
    if (FAILED(h = getProperty(font, DISPID_FONT_SIZE, VT_CY, v))) return h;
    f.size = v.cyVal;
    if (FAILED(h = getProperty(font, DISPID_FONT_WEIGHT, VT_I2, v))) return h;
    f.weight = v.iVal;
    if (FAILED(h = getProperty(font, DISPID_FONT_CHARSET, VT_I2, v))) return h;
    f.charset = v.iVal;
    if (FAILED(h = getProperty(font, DISPID_FONT_ITALIC, VT_BOOL, v))) return h;
    f.italic = v.boolVal != 0;
    if (FAILED(h = getProperty(font, DISPID_FONT_UNDER, VT_BOOL, v))) return h;
    f.underline = v.boolVal != 0;
    if (FAILED(h = getProperty(font, DISPID_FONT_STRIKE, VT_BOOL, v))) return h;
    f.strikethrough = v.boolVal != 0;
    *out = f;
    return S_OK;
}

}  // namespace com
