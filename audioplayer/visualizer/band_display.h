// The spectrum display: 129 bands of an FFT frame drawn as bars or lines with
// falling peak markers into an off-screen bitmap, then copied out in one go.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <vector>

#include "audioplayer/visualizer/pixel_buffer.h"

namespace audioplayer {

// One FFT frame: 512 magnitudes and a spare value, as the engine fills it.
using TFftFrame = std::array<float, 513>;

class TSpectrum {
 public:
  static constexpr int32_t kBands = 129;

  TSpectrum(int32_t width, int32_t height);

  void SetSize(int32_t width, int32_t height);
  // Stretches graphic to imageWidth x imageHeight and keeps the part under
  // the display, which sits at (offsetX, offsetY) of that image.
  void SetBackgroundImage(bool active, cairo_surface_t* graphic, int32_t imageWidth,
                          int32_t imageHeight, int32_t offsetX, int32_t offsetY);
  // Updates the levels from frame, draws, and copies the bitmap to dc at
  // (0, 0) when dc is given. X and Y shift every band.
  void DrawFrame(cairo_t* dc, const TFftFrame& frame, int32_t X, int32_t Y);

  const PixelBuffer& frameBitmap() const { return FFrameBitmap; }
  const PixelBuffer& backgroundBitmap() const { return FBackgroundBitmap; }
  int32_t peakLevel(int32_t band) const { return FPeakLevels[band]; }
  int32_t barLevel(int32_t band) const { return FBarLevels[band]; }

  COLORREF BackColor = 0;
  int32_t MaxBarHeight = 100;
  COLORREF BarColor = 0xFFFFFF;
  COLORREF PeakMarkerColor = 0x00FFFF;
  int32_t DrawMode = 0;  // 0 lines, 1 bars, other values draw no bands
  int32_t BandStep = 1;  // used within 1..3, the steps that stay inside a frame
  bool ClearFrame = true;
  bool UseBackground = false;
  int32_t PeakFallStep = 1;
  int32_t BarFallStep = 3;
  int32_t BarWidth = 5;
  bool ShowPeaks = true;

 private:
  // A part of the frame that may differ from a cleared frame.
  struct Drawn {
    int32_t left, top, right, bottom;
  };

  int32_t levelOf(float magnitude) const;
  void clearFrame();
  void noteDrawn(int32_t left, int32_t top, int32_t right, int32_t bottom);

  PixelBuffer FFrameBitmap;
  PixelBuffer FBackgroundBitmap;
  std::array<int32_t, kBands> FPeakLevels{};
  std::array<int32_t, kBands> FBarLevels{};
  // What the last frame drew over its clear state (valid while the clear state is the
  // same), so the next clear only restores those parts.
  std::vector<Drawn> drawn_;
  bool drawnValid_ = false;
  bool clearedWithBackground_ = false;
  COLORREF clearedWithColor_ = 0;
};

}  // namespace audioplayer
