// An off-screen ARGB32 bitmap with the few drawing operations the spectrum
// needs, following the usual device rules: a rectangle leaves out its right
// and bottom edges, a line leaves out its end point.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

namespace audioplayer {

// Windows colour value 0x00BBGGRR.
using COLORREF = uint32_t;

// 0xFFRRGGBB, the opaque pixel of a colour.
constexpr uint32_t PixelOf(COLORREF color) {
  return 0xFF000000u | (color & 0xFFu) << 16 | (color & 0xFF00u) | (color >> 16 & 0xFFu);
}

class PixelBuffer {
 public:
  PixelBuffer(int32_t width, int32_t height);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The pixel at (x, y), 0 outside the bitmap.
  uint32_t pixel(int32_t x, int32_t y) const;
  // For cairo to read or draw on; our own writes go straight to memory, so
  // cairo is told the memory changed each time it is handed the surface.
  cairo_surface_t* surface() const;
  // After drawing on surface() with cairo, before our own reads and writes.
  void finishCairoDrawing();

  void fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t pixel);
  // Axis-parallel lines only, from (x0, y0) towards (x1, y1), end left out.
  void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel);
  void setPixel(int32_t x, int32_t y, uint32_t pixel);
  void copyFrom(const PixelBuffer& other);
  // Copies the rectangle [left, right) x [top, bottom) of other (same place in both).
  void copyRectFrom(const PixelBuffer& other, int32_t left, int32_t top, int32_t right,
                    int32_t bottom);
  // Copies the bitmap to the context's origin when that is a plain copy of pixels (an
  // ARGB32 image target, a whole-pixel translation at most, clipped by whole-pixel
  // rectangles at most): what a SOURCE paint of surface() would give, without its
  // overhead. False, with nothing done, when cairo has to draw it.
  bool copyTo(cairo_t* dc) const;

 private:
  struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  };
  uint32_t* row(int32_t y) const { return pixels_ + static_cast<size_t>(y) * stride_; }

  int32_t width_;
  int32_t height_;
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface_;
  uint32_t* pixels_ = nullptr;
  size_t stride_ = 0;  // in pixels
};

}  // namespace audioplayer
