/*
 * Checks the integer rounding and gradient arithmetic behind toast backgrounds, then renders whole
 * backgrounds into Cairo image surfaces and compares single pixels with what ColorAtStep predicts.
 * Inner coordinates are offset by the 2-pixel bevel, whose colours are fixed grey and white.
 */
#include "host/notifier/toast_background.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(MulDiv, RoundsHalfAwayFromZero) {
    struct Case {
        int32_t a, b, c, result;
    };
    // Rounding adds half the divisor before dividing magnitudes: 3 / 2 = 1.5 gives 2, 1 / 3 gives
    // 0, 1020 / 120 = 8.5 gives 9; a zero divisor and an overflowing result both give -1.
    const Case cases[] = {
        {1, 1, 2, 1},    {1, -1, 2, -1},  {3, 1, 2, 2},        {-3, 1, 2, -2}, {1, 1, 3, 0},
        {2, 1, 3, 1},    {10, 102, 120, 9}, {59, 102, 119, 51}, {1, 1, 0, -1},
        {0x7FFFFFFF, 4, 2, -1},  // the result does not fit
    };
    for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

TEST(ColorAtStep, RunsFromTheFirstColourToTheSecond) {
    const Rgb c1{153, 204, 255};
    const Rgb c2{255, 255, 255};
    EXPECT_EQ(ColorAtStep(c1, c2, 1, 121), c1);
    EXPECT_EQ(ColorAtStep(c1, c2, 121, 121), c2);
    // Step 61 of 121: 153 + 60 * 102 / 120 = 204, 204 + 60 * 51 / 120 = 229.5 -> 230.
    EXPECT_EQ(ColorAtStep(c1, c2, 61, 121), (Rgb{204, 230, 255}));
    // Falling channels round towards the first colour's side symmetrically.
    EXPECT_EQ(ColorAtStep(c2, c1, 61, 121), (Rgb{204, 229, 255}));
}

// Renders into an image surface and reads pixels back as RGB.
class RenderedToast {
public:
    RenderedToast(const ToastBackground& bg, int32_t w, int32_t h)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {
        cairo_t* cr = cairo_create(surface_);
        RenderToastBackground(cr, bg, w, h);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }
    ~RenderedToast() { cairo_surface_destroy(surface_); }

    // ARGB32 pixels are native-endian 32-bit words, so shifting the word yields red, green and
    // blue on any byte order; alpha is dropped, so colours read true only where the pixel is
    // opaque.
    Rgb at(int32_t x, int32_t y) const {
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        const uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        return {static_cast<uint8_t>(px >> 16), static_cast<uint8_t>(px >> 8), static_cast<uint8_t>(px)};
    }

private:
    cairo_surface_t* surface_;
};

TEST(ToastBackground, GradientFollowsItsOrientationInsideTheBevel) {
    const ToastBackground vertical;
    const RenderedToast v(vertical, 200, 120);
    // The inner picture is 196 x 116 and the gradient runs over innerH + 1 steps, so row 0 is step
    // 1 (the first colour) and the last row stops one step short of the second colour.
    const int32_t innerH = 120 - 2 * kBevelWidth;
    const int32_t innerW = 200 - 2 * kBevelWidth;
    for (int32_t row : {0, innerH / 2, innerH - 1}) {
        const Rgb expected = ColorAtStep(vertical.gradientColor1, vertical.gradientColor2, row + 1, innerH + 1);
        EXPECT_EQ(v.at(2, 2 + row), expected) << "row " << row;
        EXPECT_EQ(v.at(197, 2 + row), expected) << "row " << row;
    }
    EXPECT_EQ(v.at(2, 2), (Rgb{153, 204, 255}));

    ToastBackground horizontal;
    horizontal.orientation = Orientation::mbHorizontal;
    horizontal.gradientColor1 = {0, 0, 0};
    horizontal.gradientColor2 = {255, 0, 0};
    const RenderedToast h(horizontal, 200, 120);
    for (int32_t col : {0, innerW / 2, innerW - 1}) {
        const Rgb expected = ColorAtStep(horizontal.gradientColor1, horizontal.gradientColor2, col + 1, innerW + 1);
        EXPECT_EQ(h.at(2 + col, 2), expected) << "column " << col;
        EXPECT_EQ(h.at(2 + col, 117), expected) << "column " << col;
    }
}

TEST(ToastBackground, LoweredBevelAndIcon) {
    ToastBackground bg;
    // A 2 x 2 icon with three opaque red pixels and a fully transparent one at (1, 1).
    bg.icon = {2, 2, {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0x00000000u}};
    bg.iconLeft = 8;
    bg.iconTop = 8;
    const RenderedToast t(bg, 148, 121);
    const Rgb shadow{128, 128, 128};
    const Rgb light{255, 255, 255};
    // Shadow covers the top and left edges and highlight the right and bottom ones; (1, 0) lies on
    // the top row and (70, 119) on the inner bevel row at the bottom of the 121-pixel toast.
    EXPECT_EQ(t.at(0, 60), shadow);
    EXPECT_EQ(t.at(1, 0), shadow);
    EXPECT_EQ(t.at(147, 60), light);
    EXPECT_EQ(t.at(70, 119), light);
    EXPECT_EQ(t.at(2 + 8, 2 + 8), (Rgb{255, 0, 0}));
    // The icon's transparent pixel leaves the gradient.
    EXPECT_EQ(t.at(2 + 9, 2 + 9), ColorAtStep(bg.gradientColor1, bg.gradientColor2, 10, 118));
}

TEST(ToastBackground, TiledImageRepeats) {
    ToastBackground bg;
    // Blue then green; tiling starts at the inner top-left, so x = 12 is inner column 10, which
    // repeats column 0 and shows blue.
    bg.backgroundImage = {2, 1, {0xFF0000FFu, 0xFF00FF00u}};
    bg.drawMethod = DrawMethod::dmTile;
    const RenderedToast t(bg, 20, 10);
    EXPECT_EQ(t.at(2, 2), (Rgb{0, 0, 255}));
    EXPECT_EQ(t.at(3, 5), (Rgb{0, 255, 0}));
    EXPECT_EQ(t.at(12, 7), (Rgb{0, 0, 255}));
}

}  // namespace
}  // namespace halvane
