// The toast's background picture: the two-colour gradient (or a background image), the
// icon and the lowered 2-pixel bevel, drawn with Cairo at the toast's full size.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace halvane {

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class Orientation { mbHorizontal, mbVertical };
enum class DrawMethod { dmActualSize, dmTile, dmFit };

// A picture owned by value (copying copies the pixels): premultiplied ARGB, row-major.
struct PopupBitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> argb;
    bool empty() const { return width <= 0 || height <= 0; }
};

// a * b / c rounded half away from zero; -1 when c is 0 or the result leaves 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Colour of step i of n between c1 (step 1) and c2 (step n), each channel kept to 8 bits.
Rgb ColorAtStep(Rgb c1, Rgb c2, int32_t i, int32_t n);

struct ToastBackground {
    Rgb gradientColor1{153, 204, 255};
    Rgb gradientColor2{255, 255, 255};
    Orientation orientation = Orientation::mbVertical;
    PopupBitmap backgroundImage;  // empty: the gradient
    DrawMethod drawMethod = DrawMethod::dmActualSize;
    PopupBitmap icon;  // empty: none
    int32_t iconLeft = 8;
    int32_t iconTop = 8;
};

inline constexpr int32_t kBevelWidth = 2;

// Draws the whole background of a width x height toast at (0, 0): the picture fills the
// area inside the bevel.
void RenderToastBackground(cairo_t* cr, const ToastBackground& background, int32_t width, int32_t height);

}  // namespace halvane
