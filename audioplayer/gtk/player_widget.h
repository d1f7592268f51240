// Shows a player control in a GTK drawing area: draws it in the theme's system colours,
// passes it the pointer, the keys and what an input method types, shows the hints as
// tooltips and redraws what it asks for.
#pragma once

#include <gtk/gtk.h>

#include "audioplayer/control/quarn_audio_play.h"
#include "audioplayer/gtk/gtk_system_colors.h"

namespace audioplayer {

// Owns the widget; the control must outlive it.
class PlayerWidget {
 public:
  explicit PlayerWidget(TQuarnAudioPlay& control);
  ~PlayerWidget();
  PlayerWidget(const PlayerWidget&) = delete;
  PlayerWidget& operator=(const PlayerWidget&) = delete;

  GtkWidget* widget() const { return widget_; }

 private:
  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static void onCommit(GtkIMContext*, const gchar* text, gpointer self);
  static gboolean onTooltip(GtkWidget*, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                            gpointer self);

  TQuarnAudioPlay& control_;
  GtkSystemColorTheme theme_;
  GtkWidget* widget_;
  // Characters typed through an input method (Chinese among them) arrive as its commits.
  GtkIMContext* inputMethod_;
  bool composing_ = false;
};

// The key of our form for a GDK key value, or nothing to do with it.
bool KeyFromGdk(guint keyval, GdkModifierType state, KeyKind* kind, uint32_t* unicode);

}  // namespace audioplayer
