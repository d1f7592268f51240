#include "audioplayer/visualizer/band_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace audioplayer {
namespace {

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kRed = 0xFFFF0000;

// The display as the player sets it up, on its designed 165 x 89 box.
std::unique_ptr<TSpectrum> playerSpectrum(int32_t w = 165, int32_t h = 89) {
  auto s = std::make_unique<TSpectrum>(w, h);
  s->DrawMode = 1;
  s->ShowPeaks = true;
  s->BackColor = 0;
  s->BarColor = 0x00FF00;
  s->PeakMarkerColor = 0x0000FF;
  s->BarFallStep = 3;
  s->PeakFallStep = 1;
  s->BarWidth = 5;
  return s;
}

TFftFrame frameWith(std::initializer_list<std::pair<int32_t, float>> values) {
  TFftFrame f{};
  for (auto [index, value] : values) f[index] = value;
  return f;
}

TEST(TSpectrum, ColourValuesBecomeOpaquePixels) {
  EXPECT_EQ(PixelOf(0x0000FF), kRed);
  EXPECT_EQ(PixelOf(0x00FF00), kGreen);
  EXPECT_EQ(PixelOf(0x123456), 0xFF563412u);
}

TEST(TSpectrum, LevelsRiseAtOnceAndFallByTheirSteps) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::vector<float> inputs;  // band 0 (frame value 5), one call each
    int32_t bar;
    int32_t peak;
  } table[] = {
      {{0.1f}, 50, 50},
      {{0.1f, 0}, 47, 49},
      {{0.1f, 0, 0}, 44, 48},
      {std::vector<float>{0.1f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 33},
      {std::vector<float>(60, 0.0f), 0, 0},
      {{0.25f}, 100, 100},  // held at the highest level
      {{-0.05f}, 25, 25},   // the magnitude counts
      {{0.1f, 0, 0, 0, 0.0999f}, 49, 49},
      {{0.1f, 0, 0.088f}, 44, 48},  // below both levels: both keep falling
      {{nan}, 0, 0},
      {{inf}, 100, 100},
      {{1e30f}, 100, 100},
  };
  for (const auto& row : table) {
    auto s = playerSpectrum();
    for (float v : row.inputs) s->DrawFrame(nullptr, frameWith({{5, v}}), -120, -10);
    EXPECT_EQ(s->barLevel(0), row.bar) << row.inputs.size() << " inputs, first " << row.inputs[0];
    EXPECT_EQ(s->peakLevel(0), row.peak) << row.inputs.size() << " inputs, first " << row.inputs[0];
  }
}

TEST(TSpectrum, BarsSitOnTheShiftedBaseline) {
  auto s = playerSpectrum();
  // Band 20 reads frame value 25 and is the first visible bar; band 47 is cut
  // by the right edge.
  s->DrawFrame(nullptr, frameWith({{25, 0.061f}, {52, 0.1f}}), -120, -10);
  const PixelBuffer& px = s->frameBitmap();
  for (int32_t x = 0; x <= 4; ++x) {
    EXPECT_EQ(px.pixel(x, 48), kBlack) << x;
    for (int32_t y = 49; y <= 78; ++y) ASSERT_EQ(px.pixel(x, y), kGreen) << x << "," << y;
    EXPECT_EQ(px.pixel(x, 79), kBlack) << x;  // the marker is up at the bar's top
  }
  for (int32_t y = 0; y < 89; ++y) ASSERT_EQ(px.pixel(5, y), kBlack) << y;
  for (int32_t x = 6; x <= 10; ++x) EXPECT_EQ(px.pixel(x, 79), kRed) << x;  // band 21: level 0
  EXPECT_EQ(px.pixel(161, 60), kBlack);
  for (int32_t x = 162; x <= 164; ++x) {
    EXPECT_EQ(px.pixel(x, 29), kGreen);
    EXPECT_EQ(px.pixel(x, 28), kBlack);
  }
  for (int32_t y = 80; y < 89; ++y) EXPECT_EQ(px.pixel(2, y), kBlack);

  // One silent frame later the peak stands above the falling bar.
  s->DrawFrame(nullptr, TFftFrame{}, -120, -10);
  EXPECT_EQ(px.pixel(2, 79 - 29), kRed);
  EXPECT_EQ(px.pixel(2, 79 - 28), kBlack);
  EXPECT_EQ(px.pixel(2, 79 - 27), kGreen);
}

TEST(TSpectrum, SilenceLeavesOnlyThePeakMarkersOnTheBaseline) {
  auto s = playerSpectrum();
  s->DrawFrame(nullptr, frameWith({{25, 0.2f}}), -120, -10);
  for (int i = 0; i < 100; ++i) s->DrawFrame(nullptr, TFftFrame{}, -120, -10);
  const PixelBuffer& px = s->frameBitmap();
  for (int32_t x = 0; x < 165; ++x) {
    EXPECT_EQ(px.pixel(x, 79), x % 6 == 5 ? kBlack : kRed) << x;
    for (int32_t y = 0; y < 89; ++y) {
      if (y != 79) {
        ASSERT_EQ(px.pixel(x, y), kBlack) << x << "," << y;
      }
    }
  }
}

TEST(TSpectrum, LineModeDrawsFromTheBaselineUpAndAPeakPixel) {
  TSpectrum s(20, 20);
  s.BarColor = 0x0000FF;
  s.DrawFrame(nullptr, frameWith({{8, 0.021f}}), 0, -2);  // band 3, level 10
  const PixelBuffer& px = s.frameBitmap();
  // Line from (3, 18) towards (3, 8), end left out: rows 9..18; peak at row 8.
  for (int32_t y = 0; y < 20; ++y)
    EXPECT_EQ(px.pixel(3, y), (y >= 8 && y <= 18) ? kRed : kBlack) << y;
  // A level-0 band shows only its peak pixel on the baseline.
  EXPECT_EQ(px.pixel(4, 18), kRed);
  EXPECT_EQ(px.pixel(4, 17), kBlack);
}

TEST(TSpectrum, OtherModesDrawNothingAndUnclearedFramesAccumulate) {
  TSpectrum s(20, 20);
  s.DrawMode = 2;
  s.BackColor = 0x00FF00;
  s.DrawFrame(nullptr, frameWith({{8, 0.021f}}), 0, -2);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(s.frameBitmap().pixel(x, y), kGreen);
  EXPECT_EQ(s.barLevel(3), 10);  // levels still follow the input

  TSpectrum t(20, 20);
  t.DrawFrame(nullptr, frameWith({{8, 0.021f}}), 0, -2);
  t.ClearFrame = false;
  t.DrawFrame(nullptr, TFftFrame{}, 0, -2);
  EXPECT_EQ(t.frameBitmap().pixel(3, 9), 0xFFFFFFFFu);  // the old line is still there
}

TEST(TSpectrum, BandStepStaysInsideTheFrame) {
  TSpectrum s(200, 50);
  s.BandStep = 10;  // read as 3: band 128 reads value 389
  s.DrawFrame(nullptr, frameWith({{389, 0.021f}, {8, 0.041f}}), 0, 0);
  EXPECT_EQ(s.barLevel(128), 10);
  EXPECT_EQ(s.barLevel(1), 20);
}

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

// Four solid blocks, the top left red, top right green, bottom left blue,
// bottom right white.
Surface blocksPicture(int32_t w, int32_t h) {
  Surface pic(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(pic.get()));
  const double colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    cairo_set_source_rgb(cr.get(), colours[i][0], colours[i][1], colours[i][2]);
    cairo_rectangle(cr.get(), (i % 2) * w / 2, (i / 2) * h / 2, w / 2 + 1, h / 2 + 1);
    cairo_fill(cr.get());
  }
  return pic;
}

TEST(TSpectrum, BackgroundIsThePictureUnderTheBoxAndCopiedOut) {
  auto s = playerSpectrum();
  Surface pic = blocksPicture(269, 154);
  s->SetBackgroundImage(true, pic.get(), 173, 129, 4, 36);
  EXPECT_TRUE(s->UseBackground);
  // Stretched to 173 x 129, the blocks meet at about (86, 64) of the image,
  // which is (82, 28) of the box; sample well inside each block.
  const struct {
    int32_t x, y;
    uint32_t pixel;
  } samples[] = {{16, 9, kRed}, {146, 9, kGreen}, {16, 60, 0xFF0000FF}, {146, 60, 0xFFFFFFFF}};
  for (const auto& p : samples) EXPECT_EQ(s->backgroundBitmap().pixel(p.x, p.y), p.pixel);

  Surface target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 165, 89));
  std::unique_ptr<cairo_t, CairoFree> dc(cairo_create(target.get()));
  s->DrawFrame(dc.get(), TFftFrame{}, -120, -10);
  cairo_surface_flush(target.get());
  const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target.get()));
  const int32_t stride = cairo_image_surface_get_stride(target.get()) / 4;
  for (const auto& p : samples) {
    EXPECT_EQ(s->frameBitmap().pixel(p.x, p.y), p.pixel);
    EXPECT_EQ(data[p.y * stride + p.x], p.pixel);
  }
  EXPECT_EQ(data[79 * stride + 2], kRed);  // bands over the picture
}

TEST(TSpectrum, SetSizeResizesBothBitmapsForTheNextDraw) {
  auto s = playerSpectrum();
  s->SetSize(170, 127);
  EXPECT_EQ(s->frameBitmap().width(), 170);
  EXPECT_EQ(s->frameBitmap().height(), 127);
  EXPECT_EQ(s->backgroundBitmap().width(), 170);
  s->DrawFrame(nullptr, TFftFrame{}, -120, -10);
  EXPECT_EQ(s->frameBitmap().pixel(168, 117), kRed);  // band 48 now shows, baseline 117
  EXPECT_EQ(s->frameBitmap().pixel(168, 116), kBlack);
}

// Every frame must look as if the whole bitmap had been cleared before it, however the
// settings change between frames.
TEST(TSpectrum, EachFrameEqualsAFreshlyClearedOne) {
  Surface pic = blocksPicture(269, 154);
  auto drawn = playerSpectrum();
  auto fresh = playerSpectrum();
  struct Step {
    int32_t frames;
    int32_t mode;
    int32_t barWidth;
    bool background;
    COLORREF backColor;
    bool clear;
  } steps[] = {
      {12, 1, 5, true, 0, true},   {6, 0, 5, true, 0, true},     {5, 1, 3, true, 0, true},
      {3, 1, 5, true, 0, false},   {6, 1, 5, true, 0, true},     {6, 1, 5, false, 0x123456, true},
      {4, 1, 5, false, 0x00FF00, true}, {4, 1, -2, false, 0x00FF00, true}, {5, 2, 5, true, 0, true},
      {8, 1, 5, true, 0, true},
  };
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 8) % 1000) / 4000.0f;  // 0 .. 0.25: up to full bars
  };
  drawn->SetBackgroundImage(true, pic.get(), 173, 129, 4, 36);
  int32_t frameNo = 0;
  for (const Step& step : steps) {
    for (auto* s : {drawn.get(), fresh.get()}) {
      s->DrawMode = step.mode;
      s->BarWidth = step.barWidth;
      s->BackColor = step.backColor;
      s->ClearFrame = step.clear;
    }
    drawn->UseBackground = step.background;  // the picture itself was given once, below
    for (int32_t f = 0; f < step.frames; ++f, ++frameNo) {
      TFftFrame frame{};
      for (int32_t i = 0; i < 513; ++i) frame[i] = (frameNo % 4 == 3) ? 0.0f : next();
      // The reference starts each frame from a newly made background.
      fresh->SetBackgroundImage(step.background, pic.get(), 173, 129, 4, 36);
      if (!step.clear) fresh->ClearFrame = false;
      drawn->DrawFrame(nullptr, frame, -120, -10);
      fresh->DrawFrame(nullptr, frame, -120, -10);
      for (int32_t y = 0; y < 89; ++y)
        for (int32_t x = 0; x < 165; ++x)
          ASSERT_EQ(drawn->frameBitmap().pixel(x, y), fresh->frameBitmap().pixel(x, y))
              << "frame " << frameNo << " at " << x << "," << y;
    }
  }
}

// Copying out goes straight into plain image targets and through cairo otherwise; the
// pixels are the same either way.
TEST(TSpectrum, CopyOutMatchesCairoUnderOffsetsAndClips) {
  auto s = playerSpectrum();
  Surface pic = blocksPicture(269, 154);
  s->SetBackgroundImage(true, pic.get(), 173, 129, 4, 36);
  s->DrawFrame(nullptr, frameWith({{25, 0.1f}, {30, 0.2f}}), -120, -10);
  const struct {
    double tx, ty;
    double clip[4];  // x, y, w, h; w 0: none
    bool scale;
  } cases[] = {
      {0, 0, {0, 0, 0, 0}, false},  {7, -3, {0, 0, 0, 0}, false},  {0, 0, {10, 5, 60, 30}, false},
      {-20, 15, {4, 4, 100, 100}, false}, {0.5, 0, {0, 0, 0, 0}, false}, {0, 0, {3.5, 2, 40, 40}, false},
      {0, 0, {0, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    Surface viaUs(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 120));
    Surface viaCairo(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 120));
    for (cairo_surface_t* target : {viaUs.get(), viaCairo.get()}) {
      std::unique_ptr<cairo_t, CairoFree> dc(cairo_create(target));
      cairo_set_source_rgb(dc.get(), 0.2, 0.4, 0.6);
      cairo_paint(dc.get());
      cairo_translate(dc.get(), c.tx, c.ty);
      if (c.scale) cairo_scale(dc.get(), 2, 2);
      if (c.clip[2] > 0) {
        cairo_rectangle(dc.get(), c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        cairo_clip(dc.get());
      }
      if (target == viaUs.get()) {
        if (!s->frameBitmap().copyTo(dc.get())) {
          cairo_set_operator(dc.get(), CAIRO_OPERATOR_SOURCE);
          cairo_set_source_surface(dc.get(), s->frameBitmap().surface(), 0, 0);
          cairo_rectangle(dc.get(), 0, 0, 165, 89);
          cairo_fill(dc.get());
        }
      } else {
        cairo_set_operator(dc.get(), CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(dc.get(), s->frameBitmap().surface(), 0, 0);
        cairo_rectangle(dc.get(), 0, 0, 165, 89);
        cairo_fill(dc.get());
      }
    }
    cairo_surface_flush(viaUs.get());
    cairo_surface_flush(viaCairo.get());
    const auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(viaUs.get()));
    const auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(viaCairo.get()));
    const int32_t stride = cairo_image_surface_get_stride(viaUs.get()) / 4;
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 200; ++x)
        ASSERT_EQ(a[y * stride + x], b[y * stride + x]) << c.tx << "," << c.ty << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace audioplayer
