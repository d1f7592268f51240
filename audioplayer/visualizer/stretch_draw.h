// Draws a picture stretched into a rectangle: the one scaling rule shared by
// the background image and the spectrum's background, so their edges agree.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace audioplayer {

void StretchDraw(cairo_t* cr, cairo_surface_t* picture, int32_t left, int32_t top, int32_t width,
                 int32_t height);

}  // namespace audioplayer
