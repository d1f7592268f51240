/*
 * Answers system colour indices from the GTK theme. Each index maps to one of the theme's named
 * colours, which is looked up through a style context set up for a window on the default screen.
 * The result is packed as a COLORREF, with red in the low byte. An index with no name, or a name
 * the theme lacks, gives no value.
 */
#include "audioplayer/gtk/gtk_system_colors.h"

#include <algorithm>
#include <cmath>

namespace audioplayer {

namespace {

// The theme's named colour for an index; null where the theme has no such notion.
const char* namedColorOf(int32_t index) {
  switch (index) {
    case COLOR_WINDOW: return "theme_base_color";
    case COLOR_WINDOWTEXT: return "theme_text_color";
    case COLOR_HIGHLIGHT:
    case COLOR_MENUHILIGHT: return "theme_selected_bg_color";
    case COLOR_HIGHLIGHTTEXT: return "theme_selected_fg_color";
    case COLOR_SCROLLBAR:
    case COLOR_MENU:
    case COLOR_MENUBAR:
    case COLOR_BTNFACE:
    case COLOR_3DLIGHT:
    case COLOR_ACTIVEBORDER:
    case COLOR_INACTIVEBORDER: return "theme_bg_color";
    case COLOR_MENUTEXT:
    case COLOR_BTNTEXT: return "theme_fg_color";
    case COLOR_GRAYTEXT: return "insensitive_fg_color";
    case COLOR_BTNSHADOW: return "borders";
    default: return nullptr;
  }
}

// Clamps a 0..1 component and rounds it to 0..255; 0.5 gives 128.
uint32_t channel(double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

GtkSystemColorTheme::GtkSystemColorTheme() : context_(gtk_style_context_new()) {
  // Lookups resolve as they would for a top-level window.
  GtkWidgetPath* path = gtk_widget_path_new();
  gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
  gtk_style_context_set_path(context_, path);
  gtk_widget_path_unref(path);
  gtk_style_context_set_screen(context_, gdk_screen_get_default());
}

GtkSystemColorTheme::~GtkSystemColorTheme() { g_object_unref(context_); }

std::optional<uint32_t> GtkSystemColorTheme::color(int32_t index) const {
  const char* name = namedColorOf(index);
  GdkRGBA rgba;
  if (!name || !gtk_style_context_lookup_color(context_, name, &rgba)) return std::nullopt;
  // Alpha is dropped; for example, pure blue packs to 0xFF0000.
  return channel(rgba.red) | channel(rgba.green) << 8 | channel(rgba.blue) << 16;
}

}  // namespace audioplayer
