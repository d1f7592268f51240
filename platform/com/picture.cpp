/*
 * Implements the picture object. Picture wraps a GdkPixbuf, exposes its properties through
 * IDispatch by way of DispatchImpl and the member table, and answers IPictureData for native
 * access to the image. loadPicture checks the file, decodes it with gdk-pixbuf and picks the
 * picture type from the detected format. createPicture and createEmptyPicture wrap images already
 * in memory, and pictureDataOf gets the image back from an object.
 */
#include "platform/com/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <filesystem>

#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/stdole.h"

namespace com {

namespace {

// A private interface that adds the property getters to IPictureDisp so DispatchImpl can bind
// them; through its Base chain the same pointer also answers IPictureDisp and IDispatch.
struct IPictureProperties : IPictureDisp {
    static constexpr GUID kIid = makeGuid("{8E0F5C61-2B7A-4D93-9C1E-5A6B7C8D9E03}");
    using Base = IPictureDisp;
    virtual HRESULT get_Handle(int32_t* v) = 0;
    virtual HRESULT get_hPal(int32_t* v) = 0;
    virtual HRESULT get_Type(int16_t* v) = 0;
    virtual HRESULT get_Width(int32_t* v) = 0;
    virtual HRESULT get_Height(int32_t* v) = 0;

protected:
    ~IPictureProperties() = default;
};

// Each entry binds one getter to a DISPID declared in picture.h under the name that pages use.
constexpr MemberDesc kPictureMembers[] = {
    propget<&IPictureProperties::get_Handle>(DISPID_PICT_HANDLE, "Handle"),
    propget<&IPictureProperties::get_hPal>(DISPID_PICT_HPAL, "hPal"),
    propget<&IPictureProperties::get_Type>(DISPID_PICT_TYPE, "Type"),
    propget<&IPictureProperties::get_Width>(DISPID_PICT_WIDTH, "Width"),
    propget<&IPictureProperties::get_Height>(DISPID_PICT_HEIGHT, "Height"),
};

}  // namespace

constexpr InterfaceDesc kPictureDispDesc{"IPictureDisp", IPictureDisp::kIid, kPictureMembers, "",
                                         TYPEFLAG_FDISPATCHABLE, true, 1, 0, &kStdOleLibrary};

namespace {

// Handles only identify pictures; they are never dereferenced.
std::atomic<int32_t> nextHandle{1};

// QueryInterface finds IPictureProperties, IPictureDisp and IDispatch through the first part and
// IPictureData through the second; the first part also provides the object's IUnknown identity.
class Picture : public ComObject<Picture, DispatchImpl<IPictureProperties, kPictureDispDesc>, IPictureData> {
public:
    // Takes over one reference to `pixbuf` (may be null for an empty picture).
    Picture(GdkPixbuf* pixbuf, int16_t type)
        : pixbuf_(pixbuf), type_(type), handle_(pixbuf ? nextHandle.fetch_add(1) : 0) {}
    ~Picture() override {
        if (pixbuf_) g_object_unref(pixbuf_);
    }

    HRESULT get_Handle(int32_t* v) override { return *v = handle_, S_OK; }
    HRESULT get_hPal(int32_t* v) override { return *v = 0, S_OK; }
    HRESULT get_Type(int16_t* v) override { return *v = type_, S_OK; }
    // Width and Height are reported in HIMETRIC; for example, a 96 px wide image gives (96 × 2540
    // + 48) / 96 = 2540.
    HRESULT get_Width(int32_t* v) override { return *v = pixelsToHimetric(widthPixels()), S_OK; }
    HRESULT get_Height(int32_t* v) override { return *v = pixelsToHimetric(heightPixels()), S_OK; }

    GdkPixbuf* pixbuf() override { return pixbuf_; }
    int16_t type() override { return type_; }
    // An empty picture reports 0 × 0 pixels.
    int32_t widthPixels() override { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_) : 0; }
    int32_t heightPixels() override { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_) : 0; }

private:
    GdkPixbuf* pixbuf_;
    int16_t type_;
    int32_t handle_;
};

HRESULT fail(HRESULT code, const std::string& description) {
    return reportError(code, {description, "Picture", IPictureDisp::kIid, {}, 0});
}

}  // namespace

HRESULT loadPicture(const std::string& path, IPictureDisp** picture) {
    if (!picture) return E_POINTER;
    *picture = nullptr;
    std::error_code ec;
    // With the error_code overload, a failed status check gives false and does not throw, so any
    // path that is not a regular file, directories included, counts as not found.
    if (!std::filesystem::is_regular_file(path, ec)) return fail(CTL_E_FILENOTFOUND, "file not found: " + path);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!pixbuf) {
        // The message is copied before the GError that holds it is freed.
        std::string why = error ? error->message : "unreadable image";
        if (error) g_error_free(error);
        return fail(CTL_E_INVALIDPICTURE, path + ": " + why);
    }
    // The format is queried again by path only to choose the type: "ico" gives PICTYPE_ICON, and
    // every other format, or no detected format, gives PICTYPE_BITMAP.
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
    gchar* name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
    int16_t type = name && std::string(name) == "ico" ? PICTYPE_ICON : PICTYPE_BITMAP;
    // g_free accepts null, so no check is needed when no format name was found.
    g_free(name);
    *picture = Picture::create(pixbuf, type).detach();
    return S_OK;
}

ComPtr<IPictureDisp> createPicture(GdkPixbuf* pixbuf, int16_t type) {
    // A null pixbuf forces PICTYPE_NONE whatever type is passed, so the result matches
    // createEmptyPicture.
    return Picture::create(pixbuf, pixbuf ? type : PICTYPE_NONE);
}

ComPtr<IPictureDisp> createEmptyPicture() { return Picture::create(nullptr, PICTYPE_NONE); }

ComPtr<IPictureData> pictureDataOf(IUnknown* object) {
    ComPtr<IPictureData> data;
    // A failed QueryInterface leaves data null, which is how foreign objects give a null result.
    if (object) object->QueryInterface(IPictureData::kIid, data.putVoid());
    return data;
}

}  // namespace com
