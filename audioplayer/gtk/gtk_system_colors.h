// System colours from the GTK theme of the default screen: the theme's named colours
// (background, text, selection, ...) for the system colour indices they stand for.
#pragma once

#include <gtk/gtk.h>

#include "audioplayer/render/system_colors.h"

namespace audioplayer {

// Needs GTK initialised on a display; asks the theme at each call, so a change of
// theme shows at the next paint.
class GtkSystemColorTheme : public SystemColorTheme {
 public:
  GtkSystemColorTheme();
  ~GtkSystemColorTheme() override;
  GtkSystemColorTheme(const GtkSystemColorTheme&) = delete;
  GtkSystemColorTheme& operator=(const GtkSystemColorTheme&) = delete;

  std::optional<uint32_t> color(int32_t index) const override;

 private:
  GtkStyleContext* context_;  // a window's, on the default screen
};

}  // namespace audioplayer
