// Shows a control in a GTK drawing area through the control's own view: every drawing, the
// pointer, the keys, what an input method types and the focus go to the view, so that the
// control's checks and events apply to them as to any container's input. Hints show as
// tooltips.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "audioplayer/control/form_input.h"
#include "platform/com/control_view.h"

namespace audioplayer {

class PlayerWidget {
 public:
  // The hint shown at a point of the control ("" for none).
  using HintSource = std::function<std::string(int32_t x, int32_t y)>;

  // Owns the widget; the view must outlive it. `holdView` runs before each call into the view
  // and keeps it alive past the signal handler making the call: an event the call raises may
  // let go of the control that owns this widget.
  PlayerWidget(com::IControlView& view, HintSource hintAt, std::function<void()> holdView);
  ~PlayerWidget();
  PlayerWidget(const PlayerWidget&) = delete;
  PlayerWidget& operator=(const PlayerWidget&) = delete;

  GtkWidget* widget() const { return widget_; }

 private:
  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean onFocus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static void onCommit(GtkIMContext*, const gchar* text, gpointer self);
  static gboolean onTooltip(GtkWidget*, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                            gpointer self);

  com::IControlView& view();

  com::IControlView& view_;
  HintSource hintAt_;
  std::function<void()> holdView_;
  GtkWidget* widget_;
  // Characters typed through an input method (Chinese among them) arrive as its commits.
  GtkIMContext* inputMethod_;
  bool composing_ = false;
};

// The key of our form for a GDK key value, or nothing to do with it.
bool KeyFromGdk(guint keyval, GdkModifierType state, KeyKind* kind, uint32_t* unicode);

}  // namespace audioplayer
