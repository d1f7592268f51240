// System colours: an OLE colour 0x80000000 | index names a colour of the desktop
// (window, window text, highlight, button face, ...). The desktop's theme answers
// through SystemColorTheme; what it does not answer takes the classic defaults.
#pragma once

#include <cstdint>
#include <optional>

namespace audioplayer {

// System colour indices the theme and the defaults know.
enum SystemColorIndex : int32_t {
  COLOR_SCROLLBAR = 0,
  COLOR_BACKGROUND = 1,
  COLOR_ACTIVECAPTION = 2,
  COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4,
  COLOR_WINDOW = 5,
  COLOR_WINDOWFRAME = 6,
  COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9,
  COLOR_ACTIVEBORDER = 10,
  COLOR_INACTIVEBORDER = 11,
  COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_INACTIVECAPTIONTEXT = 19,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_INFOTEXT = 23,
  COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26,
  COLOR_GRADIENTACTIVECAPTION = 27,
  COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29,
  COLOR_MENUBAR = 30,
};

// The desktop theme's colours.
class SystemColorTheme {
 public:
  virtual ~SystemColorTheme() = default;
  // The theme's colour (COLORREF, 0x00BBGGRR) for a system colour index, or nothing
  // when the theme has none for it.
  virtual std::optional<uint32_t> color(int32_t index) const = 0;
};

// The classic default of a system colour index (COLORREF); black for an index that
// names no system colour.
uint32_t ClassicSystemColor(int32_t index);

// The COLORREF an OLE colour paints with: a plain colour as it is, a system colour
// (its index in the low byte) from `theme` where it answers (may be null), else its
// classic default.
uint32_t ResolveOleColor(uint32_t oleColor, const SystemColorTheme* theme);

}  // namespace audioplayer
