/*
 * Draws the spectrum so that each frame matches a fully cleared and redrawn one, but restores only
 * what the previous frame drew. noteDrawn records the clipped rectangle each band may have
 * touched. While the clear state is unchanged, clearFrame repaints just those rectangles from the
 * background bitmap or the back colour, and otherwise repaints everything. SetSize,
 * SetBackgroundImage and uncleared frames invalidate the record. The finished bitmap is copied to
 * the context directly when PixelBuffer::copyTo allows it, and through cairo otherwise.
 */
#include "audioplayer/visualizer/band_display.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "audioplayer/visualizer/stretch_draw.h"

namespace audioplayer {

namespace {

struct CairoFree {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

}  // namespace

TSpectrum::TSpectrum(int32_t width, int32_t height)
    : FFrameBitmap(width, height), FBackgroundBitmap(width, height) {}

void TSpectrum::SetSize(int32_t width, int32_t height) {
  FFrameBitmap = PixelBuffer(width, height);
  FBackgroundBitmap = PixelBuffer(width, height);
  // The record of drawn parts does not apply to new bitmaps, so the next clear covers the whole
  // frame.
  drawnValid_ = false;
}

void TSpectrum::SetBackgroundImage(bool active, cairo_surface_t* graphic, int32_t imageWidth,
                                   int32_t imageHeight, int32_t offsetX, int32_t offsetY) {
  UseBackground = active;
  // A new background changes every pixel, not only the noted ones.
  drawnValid_ = false;
  std::unique_ptr<cairo_surface_t, SurfaceFree> image(cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, std::max(imageWidth, 0), std::max(imageHeight, 0)));
  {
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(image.get()));
    // A new bitmap is opaque black under whatever the picture leaves uncovered.
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    cairo_paint(cr.get());
    StretchDraw(cr.get(), graphic, 0, 0, imageWidth, imageHeight);
  }
  cairo_surface_flush(image.get());
  std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(FBackgroundBitmap.surface()));
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  cairo_paint(cr.get());
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr.get(), image.get(), -offsetX, -offsetY);
  cairo_rectangle(cr.get(), 0, 0, std::min(FBackgroundBitmap.width(), imageWidth - offsetX),
                  std::min(FBackgroundBitmap.height(), imageHeight - offsetY));
  cairo_fill(cr.get());
  cr.reset();
  FBackgroundBitmap.finishCairoDrawing();
}

int32_t TSpectrum::levelOf(float magnitude) const {
  // Capped before converting, so huge or invalid input cannot overflow.
  double v = std::fabs(static_cast<double>(magnitude)) * 500.0;
  if (std::isnan(v)) v = 0.0;
  v = std::min(v, static_cast<double>(MaxBarHeight));
  return static_cast<int32_t>(std::trunc(v));
}

void TSpectrum::clearFrame() {
  // A partial clear only works when the last clear painted the same thing: the same choice of
  // background and, without one, the same colour. For example, switching BackColor from 0x123456
  // to 0x00FF00 forces a full fill.
  const bool same = drawnValid_ && clearedWithBackground_ == UseBackground &&
                    (UseBackground || clearedWithColor_ == BackColor);
  const uint32_t color = PixelOf(BackColor);
  if (!same) {
    // The background is as large as the frame, so it covers the clear colour.
    if (UseBackground)
      FFrameBitmap.copyFrom(FBackgroundBitmap);
    else
      FFrameBitmap.fillRect(0, 0, FFrameBitmap.width(), FFrameBitmap.height(), color);
  } else {
    // Pixels outside the noted rectangles still hold the last clear, so restoring only these gives
    // a fully cleared frame.
    for (const Drawn& d : drawn_) {
      if (UseBackground)
        FFrameBitmap.copyRectFrom(FBackgroundBitmap, d.left, d.top, d.right, d.bottom);
      else
        FFrameBitmap.fillRect(d.left, d.top, d.right, d.bottom, color);
    }
  }
  drawn_.clear();
  drawnValid_ = true;
  clearedWithBackground_ = UseBackground;
  clearedWithColor_ = BackColor;
}

// Each rectangle is cut to the bitmap and empty ones are dropped, so clearFrame never writes
// outside the bitmap.
void TSpectrum::noteDrawn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, FFrameBitmap.width());
  bottom = std::min(bottom, FFrameBitmap.height());
  if (left < right && top < bottom) drawn_.push_back({left, top, right, bottom});
}

void TSpectrum::DrawFrame(cairo_t* dc, const TFftFrame& frame, int32_t X, int32_t Y) {
  const int32_t W = FFrameBitmap.width();
  const int32_t H = FFrameBitmap.height();
  if (ClearFrame)
    clearFrame();
  else
    drawnValid_ = false;  // drawn over the last frame: the next clear starts afresh
  const int32_t step = std::clamp(BandStep, 1, 3);
  // Every band's levels move, shown or not.
  for (int32_t i = 0; i < kBands; ++i) {
    const int32_t v = levelOf(frame[5 + i * step]);
    // Example: with fall steps 3 and 1, a bar and peak of 50 followed by silence become bar 47 and
    // peak 49.
    FPeakLevels[i] = std::max(v >= FPeakLevels[i] ? v : FPeakLevels[i] - PeakFallStep, 0);
    FBarLevels[i] = std::max(v >= FBarLevels[i] ? v : FBarLevels[i] - BarFallStep, 0);
  }
  const uint32_t bar = PixelOf(BarColor);
  const uint32_t marker = PixelOf(PeakMarkerColor);
  const int32_t base = Y + H;
  for (int32_t i = 0; i < kBands; ++i) {
    if (DrawMode == 0) {
      if (X + i < 0 || X + i >= W) continue;
      FFrameBitmap.line(X + i, base, X + i, base - FBarLevels[i], bar);
      if (ShowPeaks) FFrameBitmap.setPixel(X + i, base - FPeakLevels[i], bar);
      // The noted column runs from the higher of bar top and peak pixel down to the baseline row,
      // because a level-0 peak sits on that row. A bar of 30 and a peak of 40 at base 79 note rows
      // 39..79.
      noteDrawn(X + i, base - std::max(FBarLevels[i], FPeakLevels[i]), X + i + 1, base + 1);
    } else if (DrawMode == 1) {
      const int32_t left = X + i * (BarWidth + 1);
      // The test is only made for a positive width. With width 5, a bar at left 165 on a 165-wide
      // bitmap is skipped.
      if (BarWidth > 0 && (left + BarWidth <= 0 || left >= W)) continue;
      if (ShowPeaks)
        FFrameBitmap.line(left, base - FPeakLevels[i], left + BarWidth, base - FPeakLevels[i],
                          marker);
      FFrameBitmap.fillRect(left, base - FBarLevels[i], left + BarWidth, base, bar);
      // Bars of a width below 1 draw their marker backwards from left.
      noteDrawn(std::min(left, left + BarWidth + 1), base - std::max(FBarLevels[i], FPeakLevels[i]),
                std::max(left + BarWidth, left + 1), base + 1);
    }
  }
  if (!dc) return;
  // copyTo writes the same pixels as the SOURCE fill below; the fill is used only when copyTo
  // declines.
  if (FFrameBitmap.copyTo(dc)) return;
  cairo_save(dc);
  cairo_set_operator(dc, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(dc, FFrameBitmap.surface(), 0, 0);
  cairo_rectangle(dc, 0, 0, W, H);
  cairo_fill(dc);
  cairo_restore(dc);
}

}  // namespace audioplayer
