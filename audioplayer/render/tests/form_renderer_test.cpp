/*
 * Renders a PlayerForm held at one size into ARGB32 image surfaces and checks chosen pixels, each
 * read as a 0xAARRGGBB word. The spectrum box must copy its frame exactly, the volume thumb must
 * move with the position, the play glyph must change colour when enabled, and a background picture
 * of each loaded format must be stretched over the image box.
 */
#include "audioplayer/render/form_renderer.h"

#include <gtest/gtest.h>

#include <memory>

#include "audioplayer/control/tests/bmp_fixture.h"

// Fontconfig and Pango keep their font caches until the process ends; the leak
// checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
  // One suppression per line, each matched against library names in leaked allocations' stacks.
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n";
}

namespace audioplayer {
namespace {

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

// Draws a form once, with no theme, into a surface the form's size; the flush makes the pixel data
// readable directly. pixel starts row y at y times the stride in bytes.
class Rendered {
 public:
  Rendered(const PlayerForm& form, cairo_surface_t* paintFrame)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, form.Width(), form.Height())) {
    cairo_t* cr = cairo_create(surface_.get());
    RenderForm(form, paintFrame, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_.get());
  }
  uint32_t pixel(int32_t x, int32_t y) const {
    const auto* data = cairo_image_surface_get_data(surface_.get());
    return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface_.get()))[x];
  }

 private:
  Surface surface_;
};

PlayerForm heldForm() {
  PlayerForm form;
  // Equal minimum and maximum keep the form at one size, so the bounds the tests use are fixed.
  form.SetConstraints(182, 182, 240, 240);
  return form;
}

TEST(FormRenderer, SpectrumBoxShowsTheFrameExactly) {
  const PlayerForm form = heldForm();
  const Rect box = form.PaintFrame.bounds;
  Surface frame(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.width, box.height));
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(frame.get()));
  const int32_t stride = cairo_image_surface_get_stride(frame.get()) / 4;
  for (int32_t y = 0; y < box.height; ++y)
    for (int32_t x = 0; x < box.width; ++x) data[y * stride + x] = 0xFF000000u | (x * 997 + y * 31);
  cairo_surface_mark_dirty(frame.get());
  const Rendered r(form, frame.get());
  // Every 7th row and 5th column is sampled.
  for (int32_t y = 0; y < box.height; y += 7)
    for (int32_t x = 0; x < box.width; x += 5)
      ASSERT_EQ(r.pixel(box.left + x, box.top + y), data[y * stride + x]) << x << "," << y;
}

TEST(FormRenderer, SliderThumbFollowsThePosition) {
  PlayerForm form = heldForm();
  Slider& volume = form.MMSlider2;  // (28, 183) 143 x 25, travel 133
  const struct {
    int32_t position;
    int32_t left;
  } table[] = {{0, 28}, {50, 94}, {100, 161}};
  for (const auto& row : table) {
    volume.SetPosition(row.position);
    EXPECT_EQ(volume.thumbLeft(), row.left);
    const Rendered r(form, nullptr);
    // The middle row lies inside the thumb; the test expects it 10 pixels wide, red from left to
    // left + 9, and the column before it not red when it is not at the slider's left edge.
    const int32_t middle = 183 + 12;
    EXPECT_EQ(r.pixel(row.left, middle), 0xFF800000u) << row.position;
    EXPECT_EQ(r.pixel(row.left + 9, middle), 0xFF800000u) << row.position;
    EXPECT_NE(r.pixel(row.left + 10, middle), 0xFF800000u) << row.position;
    if (row.left > 28) {
      EXPECT_NE(r.pixel(row.left - 1, middle), 0xFF800000u) << row.position;
    }
  }
}

TEST(FormRenderer, DisabledButtonsShowTheirGreyGlyph) {
  PlayerForm form = heldForm();
  const Rect b = form.RzBitBtn_Play.bounds;
  const int32_t cx = b.left + b.width / 2;
  const int32_t cy = b.top + b.height / 2;
  // The held form's play button starts disabled; the sample is the button's centre, inside the
  // glyph.
  const uint32_t disabled = Rendered(form, nullptr).pixel(cx, cy);
  form.RzBitBtn_Play.enabled = true;
  const uint32_t enabled = Rendered(form, nullptr).pixel(cx, cy);
  EXPECT_NE(enabled, disabled);
  // Enabled green has no red or blue component.
  EXPECT_EQ(enabled & 0xFF00FF, 0u);  // the green glyph
}

// The background picture of every format the control loads, stretched over the image box.
TEST(FormRenderer, DrawsTheBackgroundPictureOfEachFormat) {
  // Each picture, written 64 x 48, should show red, green, blue and white quarters; the sample
  // points sit inside each quarter once stretched to 173 x 129, for example 173 / 4 = 43 and 129 *
  // 3 / 8 = 48 for the red one.
  testing::TempDir dir;
  const struct {
    const char* name;
    void (*write)(const std::string&, int32_t, int32_t);
  } table[] = {
      {"back.bmp", testing::WriteBlocksBmp},
      {"back.ico", [](const std::string& p, int32_t w, int32_t h) { testing::WriteBlocksPixbuf(p, w, h, "ico"); }},
      {"back.wmf", testing::WriteBlocksWmf},
      {"back.emf", testing::WriteBlocksEmf},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    row.write(dir.file(row.name), 64, 48);
    PlayerForm form = heldForm();
    form.BackImageRes.picture = LoadPicture(dir.file(row.name));
    const Rect b = form.BackImageRes.bounds;  // (0, 0) 173 x 129
    const Rendered r(form, nullptr);
    EXPECT_EQ(r.pixel(b.width / 4, b.height * 3 / 8), 0xFFFF0000u);
    EXPECT_EQ(r.pixel(b.width * 3 / 4, b.height * 3 / 8), 0xFF00FF00u);
    EXPECT_EQ(r.pixel(b.width / 4, b.height * 3 / 4), 0xFF0000FFu);
    EXPECT_EQ(r.pixel(b.width * 3 / 4, b.height * 3 / 4), 0xFFFFFFFFu);
  }
}

}  // namespace
}  // namespace audioplayer
