/*
 * Paints a toast's background with Cairo: RenderToastBackground clips to the area inside the
 * bevel, fills it with a banded gradient or the background image, lays the icon over it and then
 * draws the bevel at full size. MulDiv and ColorAtStep do the integer colour arithmetic for each
 * band, and SurfaceOf lends a PopupBitmap to Cairo as an image surface.
 */
#include "host/notifier/toast_background.h"

#include <cstdlib>
#include <limits>

namespace halvane {
namespace {

void SetColour(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
}

struct SurfaceOf {
    // Copies the bitmap into a buffer padded to Cairo's row stride, and pixels missing from a
    // short argb vector become 0, fully transparent. The surface points into pixels, so copying is
    // deleted and the destructor body frees the surface before the buffer member is destroyed.
    explicit SurfaceOf(const PopupBitmap& bitmap) {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, bitmap.width);
        pixels.resize(static_cast<size_t>(stride) * static_cast<size_t>(bitmap.height));
        for (int32_t y = 0; y < bitmap.height; ++y) {
            for (int32_t x = 0; x < bitmap.width; ++x) {
                const size_t from = static_cast<size_t>(y) * bitmap.width + x;
                uint32_t value = from < bitmap.argb.size() ? bitmap.argb[from] : 0;
                *reinterpret_cast<uint32_t*>(&pixels[static_cast<size_t>(y) * stride + x * 4]) = value;
            }
        }
        surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, bitmap.width,
                                                      bitmap.height, stride);
    }
    ~SurfaceOf() { cairo_surface_destroy(surface); }
    SurfaceOf(const SurfaceOf&) = delete;
    SurfaceOf& operator=(const SurfaceOf&) = delete;

    std::vector<unsigned char> pixels;
    cairo_surface_t* surface = nullptr;
};

void DrawGradient(cairo_t* cr, const ToastBackground& bg, int32_t w, int32_t h) {
    if (bg.orientation == Orientation::mbVertical) {
        // Draws one 1-pixel band per row, with band y at step y + 1 of h + 1: for h = 116 the
        // first band is exactly gradientColor1 and the last is at step 116 of 117, short of
        // gradientColor2.
        for (int32_t y = 0; y < h; ++y) {
            SetColour(cr, ColorAtStep(bg.gradientColor1, bg.gradientColor2, y + 1, h + 1));
            cairo_rectangle(cr, 0, y, w, 1);
            cairo_fill(cr);
        }
    } else {
        for (int32_t x = 0; x < w; ++x) {
            SetColour(cr, ColorAtStep(bg.gradientColor1, bg.gradientColor2, x + 1, w + 1));
            cairo_rectangle(cr, x, 0, 1, h);
            cairo_fill(cr);
        }
    }
}

void DrawImage(cairo_t* cr, const ToastBackground& bg, int32_t w, int32_t h) {
    SurfaceOf image(bg.backgroundImage);
    cairo_save(cr);
    switch (bg.drawMethod) {
    case DrawMethod::dmActualSize:
        cairo_set_source_surface(cr, image.surface, 0, 0);
        break;
    case DrawMethod::dmTile: {
        cairo_set_source_surface(cr, image.surface, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
        break;
    }
    case DrawMethod::dmFit:
        // The scale stretches the image to w x h; the paint below is used because a w x h
        // rectangle would be scaled as well, and the caller's clip bounds the paint.
        cairo_scale(cr, static_cast<double>(w) / bg.backgroundImage.width,
                    static_cast<double>(h) / bg.backgroundImage.height);
        cairo_set_source_surface(cr, image.surface, 0, 0);
        break;
    }
    if (bg.drawMethod == DrawMethod::dmFit) {
        cairo_paint(cr);
    } else {
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void DrawLoweredBevel(cairo_t* cr, int32_t w, int32_t h) {
    const Rgb shadow{128, 128, 128};
    const Rgb highlight{255, 255, 255};
    // Each ring paints shadow first, then highlight, so the highlight takes the bottom-left
    // corner; the right column starts at i + 1, so the top-right corner stays shadow.
    for (int32_t i = 0; i < kBevelWidth; ++i) {
        SetColour(cr, shadow);
        cairo_rectangle(cr, i, i, w - 2 * i, 1);
        cairo_rectangle(cr, i, i, 1, h - 2 * i);
        cairo_fill(cr);
        SetColour(cr, highlight);
        cairo_rectangle(cr, i, h - 1 - i, w - 2 * i, 1);
        cairo_rectangle(cr, w - 1 - i, i + 1, 1, h - 2 * i - 1);
        cairo_fill(cr);
    }
}

}  // namespace

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    // Adding half the divisor's magnitude before truncating rounds half away from zero: 59 * 102 =
    // 6018, and (6018 + 59) / 119 = 51. The 64-bit product keeps a * b from overflowing.
    const int64_t magnitude = (std::llabs(product) + std::llabs(static_cast<int64_t>(c)) / 2) /
                              std::llabs(static_cast<int64_t>(c));
    const int64_t result = ((product < 0) != (c < 0)) ? -magnitude : magnitude;
    if (result > std::numeric_limits<int32_t>::max() || result < std::numeric_limits<int32_t>::min()) return -1;
    return static_cast<int32_t>(result);
}

Rgb ColorAtStep(Rgb c1, Rgb c2, int32_t i, int32_t n) {
    auto channel = [&](uint8_t from, uint8_t to) {
        // With i = 61 and n = 121, green 204 -> 255 gives 204 + MulDiv(60, 51, 120) = 204 + 26 =
        // 230.
        return static_cast<uint8_t>((from + MulDiv(i - 1, to - from, n - 1)) & 0xFF);
    };
    return {channel(c1.red, c2.red), channel(c1.green, c2.green), channel(c1.blue, c2.blue)};
}

void RenderToastBackground(cairo_t* cr, const ToastBackground& bg, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    cairo_save(cr);
    // With antialiasing off, each 1-pixel rectangle covers whole pixels exactly.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const int32_t innerW = width - 2 * kBevelWidth;
    const int32_t innerH = height - 2 * kBevelWidth;
    if (innerW > 0 && innerH > 0) {
        cairo_save(cr);
        // The helpers draw at (0, 0) of the inner area, and the clip keeps them off the bevel; a
        // toast 4 pixels wide or tall, or smaller, gets only the bevel.
        cairo_translate(cr, kBevelWidth, kBevelWidth);
        cairo_rectangle(cr, 0, 0, innerW, innerH);
        cairo_clip(cr);
        if (bg.backgroundImage.empty()) {
            DrawGradient(cr, bg, innerW, innerH);
        } else {
            DrawImage(cr, bg, innerW, innerH);
        }
        if (!bg.icon.empty()) {
            SurfaceOf icon(bg.icon);
            // The icon is placed relative to the inner area, and its transparent pixels leave the
            // background showing.
            cairo_set_source_surface(cr, icon.surface, bg.iconLeft, bg.iconTop);
            cairo_paint(cr);
        }
        cairo_restore(cr);
    }
    DrawLoweredBevel(cr, width, height);
    cairo_restore(cr);
}

}  // namespace halvane
