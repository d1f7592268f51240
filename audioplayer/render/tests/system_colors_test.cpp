#include "audioplayer/render/system_colors.h"

#include <gtest/gtest.h>

#include <map>

#include "audioplayer/render/form_renderer.h"

namespace audioplayer {
namespace {

// A theme that knows a few colours.
class TableTheme : public SystemColorTheme {
 public:
  explicit TableTheme(std::map<int32_t, uint32_t> colors) : colors_(std::move(colors)) {}
  std::optional<uint32_t> color(int32_t index) const override {
    auto it = colors_.find(index);
    if (it == colors_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<int32_t, uint32_t> colors_;
};

TEST(ResolveOleColor, SystemColoursComeFromTheThemeElseTheClassicDefaults) {
  const TableTheme theme({{COLOR_WINDOW, 0x203040}, {COLOR_HIGHLIGHT, 0xFF0080FF}});
  const struct {
    uint32_t ole;
    uint32_t withoutTheme;
    uint32_t withTheme;
  } table[] = {
      {0x80000005, 0xFFFFFF, 0x203040},  // window
      {0x80000008, 0x000000, 0x000000},  // window text: the theme has none
      {0x8000000D, 0x6A240A, 0x0080FF},  // highlight (only the colour's 24 bits)
      {0x8000000F, 0xC8D0D4, 0xC8D0D4},  // button face
      {0x80000018, 0xE1FFFF, 0xE1FFFF},  // tooltip background
      {0x80000019, 0x000000, 0x000000},  // names no colour
      {0x800000FF, 0x000000, 0x000000},  // beyond the list
      {0x00123456, 0x123456, 0x123456},  // a plain colour
  };
  for (const auto& row : table) {
    EXPECT_EQ(ResolveOleColor(row.ole, nullptr), row.withoutTheme) << std::hex << row.ole;
    EXPECT_EQ(ResolveOleColor(row.ole, &theme), row.withTheme) << std::hex << row.ole;
  }
}

TEST(FormRenderer, PaintsTheFormsSystemColourFromTheTheme) {
  PlayerForm form;
  form.SetConstraints(182, 182, 240, 240);
  form.Color = 0x80000000u | COLOR_BTNFACE;
  const TableTheme theme({{COLOR_BTNFACE, 0x336699}});
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 182, 240);
  const auto formPixel = [&](const SystemColorTheme* t) {
    cairo_t* cr = cairo_create(surface);
    RenderForm(form, nullptr, cr, t);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // Right of the picture, beside the labels: the form's own surface.
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                             5 * cairo_image_surface_get_stride(surface))[178];
  };
  EXPECT_EQ(formPixel(&theme), 0xFF996633u);
  EXPECT_EQ(formPixel(nullptr), 0xFFD4D0C8u);
  form.Color = 0x0000FF;  // red
  EXPECT_EQ(formPixel(&theme), 0xFFFF0000u);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace audioplayer
