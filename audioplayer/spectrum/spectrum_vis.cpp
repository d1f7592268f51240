/*
 * Keeps a spectrum display in two off-screen bitmaps of the same size. One is a background made
 * once from a stretched picture, and the other is a frame redrawn on every call. DrawFrame clears
 * the frame from the background or a solid colour, moves each band's bar and peak level towards
 * the new magnitudes, draws them, and paints the result onto the given cairo context. SetSize
 * replaces both bitmaps with new ones.
 */
#include "audioplayer/spectrum/spectrum_vis.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "audioplayer/spectrum/stretch_draw.h"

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
}

void TSpectrum::SetBackgroundImage(bool active, cairo_surface_t* graphic, int32_t imageWidth,
                                   int32_t imageHeight, int32_t offsetX, int32_t offsetY) {
  UseBackground = active;
  // The picture is first scaled into a scratch surface of the full image size, and only the part
  // under the display is copied afterwards. Negative sizes give an empty surface.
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
  // Shifting the source by the offset puts image point (offsetX, offsetY) at the bitmap's origin.
  // The rectangle stops where the bitmap or the image ends, whichever comes first: a 173-wide
  // image at offset 4 gives min(165, 169) = 165 columns on a 165-wide bitmap.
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
  // Example: a magnitude of 0.1 gives 50.0 and level 50, and 0.061 gives 30.5 and level 30.
  return static_cast<int32_t>(std::trunc(v));
}

void TSpectrum::DrawFrame(cairo_t* dc, const TFftFrame& frame, int32_t X, int32_t Y) {
  const TFftFrame local = frame;
  const int32_t W = FFrameBitmap.width();
  const int32_t H = FFrameBitmap.height();
  if (ClearFrame) {
    // The background is as large as the frame, so it covers the clear colour.
    if (UseBackground)
      FFrameBitmap.copyFrom(FBackgroundBitmap);
    else
      FFrameBitmap.fillRect(0, 0, W, H, PixelOf(BackColor));
  }
  // Limiting the step to 1..3 means the last band, 128, reads at most index 5 + 128 * 3 = 389 of
  // the 513-value frame.
  const int32_t step = std::clamp(BandStep, 1, 3);
  const uint32_t bar = PixelOf(BarColor);
  const uint32_t marker = PixelOf(PeakMarkerColor);
  const int32_t base = Y + H;
  for (int32_t i = 0; i < kBands; ++i) {
    const int32_t v = levelOf(local[5 + i * step]);
    // A level jumps straight up to a louder value and otherwise drops by its fall step, stopping
    // at 0. With fall steps 3 and 1, a bar of 50 followed by silence goes 47, 44, while its peak
    // goes 49, 48.
    FPeakLevels[i] = v >= FPeakLevels[i] ? v : FPeakLevels[i] - PeakFallStep;
    FBarLevels[i] = v >= FBarLevels[i] ? v : FBarLevels[i] - BarFallStep;
    FPeakLevels[i] = std::max(FPeakLevels[i], 0);
    FBarLevels[i] = std::max(FBarLevels[i], 0);
    if (DrawMode == 0) {
      FFrameBitmap.line(X + i, base, X + i, base - FBarLevels[i], bar);
      if (ShowPeaks) FFrameBitmap.setPixel(X + i, base - FPeakLevels[i], bar);
    } else if (DrawMode == 1) {
      // Bars are BarWidth wide with a one-pixel gap, so with width 5 band i starts at X + 6i, and
      // band 20 at X = -120 starts at column 0.
      const int32_t left = X + i * (BarWidth + 1);
      if (ShowPeaks)
        FFrameBitmap.line(left, base - FPeakLevels[i], left + BarWidth, base - FPeakLevels[i],
                          marker);
      FFrameBitmap.fillRect(left, base - FBarLevels[i], left + BarWidth, base, bar);
    }
  }
  if (!dc) return;
  cairo_save(dc);
  // SOURCE replaces the target's pixels instead of blending over them, and save/restore gives the
  // caller back its operator and source.
  cairo_set_operator(dc, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(dc, FFrameBitmap.surface(), 0, 0);
  cairo_rectangle(dc, 0, 0, W, H);
  cairo_fill(dc);
  cairo_restore(dc);
}

}  // namespace audioplayer
