/*
 * Wraps a cairo ARGB32 image surface whose pixel memory is written directly, row by row through
 * the surface's stride. Every operation clips to the bitmap, and rectangles leave out their right
 * and bottom edges. cairo and the direct writes share that memory, so surface() marks it dirty
 * before cairo uses it, and finishCairoDrawing flushes it afterwards. copyTo writes straight into
 * a plain image target and returns false whenever cairo would have to transform the copy or clip
 * it unevenly.
 */
#include "audioplayer/visualizer/pixel_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace audioplayer {

PixelBuffer::PixelBuffer(int32_t width, int32_t height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_)) {
  if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot create a bitmap");
  pixels_ = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_.get()));
  // The stride is converted from bytes to pixels. It can exceed the width, so every row is reached
  // through row().
  stride_ = static_cast<size_t>(cairo_image_surface_get_stride(surface_.get())) / sizeof(uint32_t);
}

cairo_surface_t* PixelBuffer::surface() const {
  cairo_surface_mark_dirty(surface_.get());
  return surface_.get();
}

void PixelBuffer::finishCairoDrawing() { cairo_surface_flush(surface_.get()); }

uint32_t PixelBuffer::pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return row(y)[x];
}

void PixelBuffer::fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                           uint32_t pixel) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  if (left >= right || top >= bottom) return;
  for (int32_t y = top; y < bottom; ++y) std::fill(row(y) + left, row(y) + right, pixel);
}

void PixelBuffer::line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) {
  // The end point is left out, so a line running backwards starts one past its end.
  if (x0 == x1) {
    if (y0 == y1) return;
    // Example: from (3, 18) to (3, 8) fills rows 9..18 of column 3, leaving out (3, 8).
    if (y1 > y0)
      fillRect(x0, y0, x0 + 1, y1, pixel);
    else
      fillRect(x0, y1 + 1, x0 + 1, y0 + 1, pixel);
  } else if (y0 == y1) {
    // Example: from (7, y) back to (2, y) fills columns 3..7.
    if (x1 > x0)
      fillRect(x0, y0, x1, y0 + 1, pixel);
    else
      fillRect(x1 + 1, y0, x0 + 1, y0 + 1, pixel);
  } else {
    throw std::invalid_argument("only axis-parallel lines are drawn");
  }
}

void PixelBuffer::setPixel(int32_t x, int32_t y, uint32_t pixel) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  row(y)[x] = pixel;
}

void PixelBuffer::copyFrom(const PixelBuffer& other) {
  // Only the top-left overlap of both sizes is copied. Rows are copied one at a time because the
  // two strides may differ.
  const int32_t w = std::min(width_, other.width_);
  const int32_t h = std::min(height_, other.height_);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(row(y), other.row(y), static_cast<size_t>(w) * sizeof(uint32_t));
}

void PixelBuffer::copyRectFrom(const PixelBuffer& other, int32_t left, int32_t top, int32_t right,
                               int32_t bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  // The rectangle is cut to both bitmaps, so it is valid in each.
  right = std::min({right, width_, other.width_});
  bottom = std::min({bottom, height_, other.height_});
  if (left >= right || top >= bottom) return;
  for (int32_t y = top; y < bottom; ++y)
    std::memcpy(row(y) + left, other.row(y) + left, static_cast<size_t>(right - left) * sizeof(uint32_t));
}

namespace {

// A value that is whole and below 1e9 in size converts to int32_t exactly and within range.
bool whole(double v) { return v == std::floor(v) && std::fabs(v) < 1e9; }

}  // namespace

bool PixelBuffer::copyTo(cairo_t* dc) const {
  if (cairo_status(dc) != CAIRO_STATUS_SUCCESS) return false;
  // The group target is where drawing currently lands, including inside a pushed group.
  cairo_surface_t* target = cairo_get_group_target(dc);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
    return false;
  cairo_matrix_t m;
  cairo_get_matrix(dc, &m);
  double offsetX = 0, offsetY = 0;
  cairo_surface_get_device_offset(target, &offsetX, &offsetY);
  // The target's device offset adds to the matrix translation, and the sum must be a whole number
  // of pixels.
  const double shiftX = m.x0 + offsetX, shiftY = m.y0 + offsetY;
  if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || !whole(shiftX) || !whole(shiftY))
    return false;
  // When the clip cannot be expressed as rectangles, the list's status is an error, which counts
  // as not plain.
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(dc);
  bool plain = clip->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; plain && i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& r = clip->rectangles[i];
    plain = whole(r.x) && whole(r.y) && whole(r.width) && whole(r.height);
  }
  if (!plain) {
    cairo_rectangle_list_destroy(clip);
    return false;
  }
  const int32_t targetWidth = cairo_image_surface_get_width(target);
  const int32_t targetHeight = cairo_image_surface_get_height(target);
  const int32_t targetStride = cairo_image_surface_get_stride(target) / 4;
  // Pending cairo drawing on the target is flushed before its memory is overwritten. Each written
  // rectangle is then marked dirty so cairo rereads it.
  cairo_surface_flush(target);
  auto* targetPixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
  const auto dx = static_cast<int32_t>(shiftX), dy = static_cast<int32_t>(shiftY);
  for (int i = 0; i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& r = clip->rectangles[i];
    // The rectangle in our pixels, cut to the bitmap and to the target.
    const int32_t left = std::max({static_cast<int32_t>(r.x), 0, -dx});
    const int32_t top = std::max({static_cast<int32_t>(r.y), 0, -dy});
    // Example: a clip rectangle at (4, 4), 100 x 100, with shift (-20, 15) on a 200 x 120 target
    // gives bitmap columns 20..103 and rows 4..88, because lower columns would land left of the
    // target.
    const int32_t right = std::min({static_cast<int32_t>(r.x + r.width), width_, targetWidth - dx});
    const int32_t bottom = std::min({static_cast<int32_t>(r.y + r.height), height_, targetHeight - dy});
    if (left >= right || top >= bottom) continue;
    for (int32_t y = top; y < bottom; ++y)
      std::memcpy(targetPixels + static_cast<size_t>(y + dy) * targetStride + left + dx, row(y) + left,
                  static_cast<size_t>(right - left) * sizeof(uint32_t));
    cairo_surface_mark_dirty_rectangle(target, left + dx, top + dy, right - left, bottom - top);
  }
  cairo_rectangle_list_destroy(clip);
  return true;
}

}  // namespace audioplayer
