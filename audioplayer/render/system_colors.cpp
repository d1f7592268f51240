#include "audioplayer/render/system_colors.h"

#include <array>

namespace audioplayer {

namespace {

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// The classic desktop scheme, by index; index 25 names no colour.
constexpr std::array<uint32_t, 31> kClassic = {
    rgb(212, 208, 200),  // scroll bar
    rgb(58, 110, 165),   // desktop
    rgb(10, 36, 106),    // active caption
    rgb(128, 128, 128),  // inactive caption
    rgb(212, 208, 200),  // menu
    rgb(255, 255, 255),  // window
    rgb(0, 0, 0),        // window frame
    rgb(0, 0, 0),        // menu text
    rgb(0, 0, 0),        // window text
    rgb(255, 255, 255),  // caption text
    rgb(212, 208, 200),  // active border
    rgb(212, 208, 200),  // inactive border
    rgb(128, 128, 128),  // application workspace
    rgb(10, 36, 106),    // highlight
    rgb(255, 255, 255),  // highlight text
    rgb(212, 208, 200),  // button face
    rgb(128, 128, 128),  // button shadow
    rgb(128, 128, 128),  // grey text
    rgb(0, 0, 0),        // button text
    rgb(212, 208, 200),  // inactive caption text
    rgb(255, 255, 255),  // button highlight
    rgb(64, 64, 64),     // 3-D dark shadow
    rgb(212, 208, 200),  // 3-D light
    rgb(0, 0, 0),        // tooltip text
    rgb(255, 255, 225),  // tooltip background
    rgb(0, 0, 0),        // (none)
    rgb(0, 0, 128),      // hot-tracked item
    rgb(166, 202, 240),  // active caption gradient
    rgb(192, 192, 192),  // inactive caption gradient
    rgb(10, 36, 106),    // menu highlight
    rgb(212, 208, 200),  // menu bar
};

}  // namespace

uint32_t ClassicSystemColor(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(kClassic.size()) || index == 25) return 0;
  return kClassic[static_cast<size_t>(index)];
}

uint32_t ResolveOleColor(uint32_t oleColor, const SystemColorTheme* theme) {
  if (!(oleColor & 0x80000000u)) return oleColor & 0xFFFFFFu;
  const auto index = static_cast<int32_t>(oleColor & 0xFFu);
  if (theme) {
    if (std::optional<uint32_t> themed = theme->color(index)) return *themed & 0xFFFFFFu;
  }
  return ClassicSystemColor(index);
}

}  // namespace audioplayer
