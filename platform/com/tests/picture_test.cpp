/*
 * Loads pictures from image files written on the fly with gdk-pixbuf and checks their type,
 * HIMETRIC size, handle and pixel data. It also checks the error codes and description for missing
 * or damaged files, and that pictureDataOf recognises only pictures that this code made. Each test
 * works in a per-process temporary directory that TearDown removes.
 */
#include "platform/com/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/com/error_info.h"
#include "platform/com/font.h"

namespace com {
namespace {

namespace fs = std::filesystem;

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("com-picture-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes a w by h RGBA image of one solid colour in the given gdk-pixbuf format and returns
    // its path; a failed save fails the test with GLib's message.
    std::string save(const char* format, const char* name, int w, int h) {
        GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
        gdk_pixbuf_fill(p, 0x336699ff);
        std::string path = (dir_ / name).string();
        GError* error = nullptr;
        EXPECT_TRUE(gdk_pixbuf_save(p, path.c_str(), format, &error, nullptr)) << (error ? error->message : "");
        if (error) g_error_free(error);
        g_object_unref(p);
        return path;
    }

    static int32_t get(IPictureDisp* pic, DISPID id) {
        DISPPARAMS none;
        Variant v;
        EXPECT_EQ(pic->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr), S_OK);
        // Properties may come back as VT_I2 or VT_I4, so the reader accepts both as one int32.
        return v.vt == VT_I2 ? v.iVal : v.lVal;
    }

    fs::path dir_;
};

TEST_F(PictureTest, LoadsImageFilesWithHimetricSizes) {
    struct Case {
        const char* format;
        const char* file;
        int16_t type;
    };
    // ICO files load as icons; the other formats load as bitmaps.
    for (const Case& c : {Case{"png", "a.png", PICTYPE_BITMAP}, Case{"jpeg", "b.jpg", PICTYPE_BITMAP},
                          Case{"bmp", "c.bmp", PICTYPE_BITMAP}, Case{"ico", "d.ico", PICTYPE_ICON}}) {
        // Sizes are in HIMETRIC, 2540 units to the inch; at 96 pixels per inch, 48 px is 48 × 2540
        // / 96 = 1270 and 32 px is 846.67, which becomes 847.
        std::string path = save(c.format, c.file, 48, 32);
        ComPtr<IPictureDisp> pic;
        ASSERT_EQ(loadPicture(path, pic.put()), S_OK) << c.file;
        EXPECT_EQ(get(pic.get(), DISPID_PICT_TYPE), c.type) << c.file;
        EXPECT_EQ(get(pic.get(), DISPID_PICT_WIDTH), 1270) << c.file;   // 48 px
        EXPECT_EQ(get(pic.get(), DISPID_PICT_HEIGHT), 847) << c.file;   // 32 px, rounded
        EXPECT_NE(get(pic.get(), DISPID_PICT_HANDLE), 0) << c.file;
        auto data = pictureDataOf(pic.get());
        ASSERT_TRUE(data) << c.file;
        EXPECT_EQ(data->widthPixels(), 48);
        EXPECT_NE(data->pixbuf(), nullptr);
    }
}

TEST_F(PictureTest, MissingAndDamagedFilesAreTypedErrors) {
    ComPtr<IPictureDisp> pic;
    EXPECT_EQ(loadPicture((dir_ / "none.bmp").string(), pic.put()), CTL_E_FILENOTFOUND);
    std::ofstream((dir_ / "bad.png").string()) << "not an image";
    EXPECT_EQ(loadPicture((dir_ / "bad.png").string(), pic.put()), CTL_E_INVALIDPICTURE);
    // The failed load leaves pic empty and sets error info whose description names the file.
    EXPECT_FALSE(pic);
    IErrorInfo* raw = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &raw), S_OK);
    auto info = ComPtr<IErrorInfo>::adopt(raw);
    Bstr d;
    info->GetDescription(d.out());
    EXPECT_NE(d.toUtf8().find("bad.png"), std::string::npos);
}

TEST_F(PictureTest, OnlyOurPicturesAreRecognised) {
    auto empty = createEmptyPicture();
    EXPECT_EQ(get(empty.get(), DISPID_PICT_TYPE), PICTYPE_NONE);
    EXPECT_EQ(get(empty.get(), DISPID_PICT_WIDTH), 0);
    // An empty picture is still one of ours, while a font object and null are not.
    EXPECT_TRUE(pictureDataOf(empty.get()));
    EXPECT_FALSE(pictureDataOf(createFont({}).get()));
    EXPECT_FALSE(pictureDataOf(nullptr));
}

}  // namespace
}  // namespace com
