// The OLE picture object (IPictureDisp) as a control's picture property hands it out:
// Handle 0, hPal 2, Type 3, Width 4 and Height 5 in HIMETRIC (px x 2540 / 96). It wraps an
// image loaded with gdk-pixbuf (bmp, ico, png, jpeg). Controls accept only pictures of
// ours, which answer the private IPictureData.
#pragma once

#include <string>

#include "platform/com/dispatch.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace com {

struct IPictureDisp : IDispatch {
    static constexpr GUID kIid = makeGuid("{7BF80981-BF32-101A-8BBB-00AA00300CAB}");
    using Base = IDispatch;

protected:
    ~IPictureDisp() = default;
};

inline constexpr DISPID DISPID_PICT_HANDLE = 0;
inline constexpr DISPID DISPID_PICT_HPAL = 2;
inline constexpr DISPID DISPID_PICT_TYPE = 3;
inline constexpr DISPID DISPID_PICT_WIDTH = 4;
inline constexpr DISPID DISPID_PICT_HEIGHT = 5;

inline constexpr int16_t PICTYPE_NONE = 0;
inline constexpr int16_t PICTYPE_BITMAP = 1;
inline constexpr int16_t PICTYPE_METAFILE = 2;
inline constexpr int16_t PICTYPE_ICON = 3;
inline constexpr int16_t PICTYPE_ENHMETAFILE = 4;

// Pixels at 96 dpi to HIMETRIC (0.01 mm), rounded.
constexpr int32_t pixelsToHimetric(int32_t px) {
    return static_cast<int32_t>((static_cast<int64_t>(px) * 2540 + (px < 0 ? -48 : 48)) / 96);
}

// The image behind one of our picture objects.
struct IPictureData : IUnknown {
    static constexpr GUID kIid = makeGuid("{8E0F5C61-2B7A-4D93-9C1E-5A6B7C8D9E02}");
    using Base = IUnknown;
    // Borrowed; null for an empty picture. Draw it with gdk_cairo_set_source_pixbuf.
    virtual GdkPixbuf* pixbuf() = 0;
    virtual int16_t type() = 0;
    virtual int32_t widthPixels() = 0;
    virtual int32_t heightPixels() = 0;

protected:
    ~IPictureData() = default;
};

// Loads an image file. CTL_E_FILENOTFOUND when it does not exist, CTL_E_INVALIDPICTURE when
// it is no image gdk-pixbuf reads; the reason is set as this thread's error info.
HRESULT loadPicture(const std::string& path, IPictureDisp** picture);
// A picture of an image already in memory; takes over one reference to `pixbuf`.
ComPtr<IPictureDisp> createPicture(GdkPixbuf* pixbuf, int16_t type);
// A picture of type PICTYPE_NONE and size 0 (what an unset picture property gives).
ComPtr<IPictureDisp> createEmptyPicture();
// The image of a picture object of ours; null for anything else (foreign objects, null).
ComPtr<IPictureData> pictureDataOf(IUnknown* object);

}  // namespace com
