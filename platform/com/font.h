// The OLE font object (IFontDisp) as a control's Font property hands it out: properties
// Name 0, Size 2 (CY, points x 10000), Bold 3, Italic 4, Underline 5, Strikethrough 6,
// Weight 7, Charset 8. A font keeps its own state or is bound to a form's font.
#pragma once

#include <memory>
#include <string>

#include "platform/com/dispatch.h"

namespace com {

struct IFontDisp : IDispatch {
    static constexpr GUID kIid = makeGuid("{BEF6E003-A874-101A-8BBA-00AA00300CAB}");
    using Base = IDispatch;

protected:
    ~IFontDisp() = default;
};

inline constexpr DISPID DISPID_FONT_NAME = 0;
inline constexpr DISPID DISPID_FONT_SIZE = 2;
inline constexpr DISPID DISPID_FONT_BOLD = 3;
inline constexpr DISPID DISPID_FONT_ITALIC = 4;
inline constexpr DISPID DISPID_FONT_UNDER = 5;
inline constexpr DISPID DISPID_FONT_STRIKE = 6;
inline constexpr DISPID DISPID_FONT_WEIGHT = 7;
inline constexpr DISPID DISPID_FONT_CHARSET = 8;

inline constexpr int16_t FW_NORMAL = 400;
inline constexpr int16_t FW_BOLD = 700;
inline constexpr int16_t DEFAULT_CHARSET = 1;
inline constexpr int16_t GB2312_CHARSET = 134;

struct FontDesc {
    std::string name = "宋体";
    CY size{90000};  // 9 pt
    int16_t weight = FW_NORMAL;
    int16_t charset = DEFAULT_CHARSET;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;

    bool bold() const { return weight >= FW_BOLD; }
    friend bool operator==(const FontDesc&, const FontDesc&) = default;
};

// Where a font object keeps its state; a form implements it to bind font objects to its font.
class FontStore {
public:
    virtual ~FontStore() = default;
    virtual FontDesc font() const = 0;
    virtual void setFont(const FontDesc& font) = 0;
};

// A font with its own state (as OleCreateFontIndirect makes one).
ComPtr<IFontDisp> createFont(const FontDesc& font);
// A font whose properties read and write `store` (kept alive by the font object).
ComPtr<IFontDisp> createBoundFont(std::shared_ptr<FontStore> store);
// Reads any font object through its dispatch properties (what put/putref of Font copies).
HRESULT readFont(IDispatch* font, FontDesc* out);

}  // namespace com
