/*
 * Hosts the control view in a GTK drawing area. It sizes the area from the view's extent, then
 * routes draw, pointer, key, focus and tooltip signals to the view and feeds input-method commits
 * in as characters. Every handler finds its PlayerWidget through the signal's user data and
 * reaches the view through view(), which runs holdView_ first. KeyFromGdk turns a GDK key value
 * into the form's key kinds. onKey passes a key to the input method only when the key is a
 * character or a composition is under way.
 */
#include "audioplayer/gtk/player_widget.h"

#include <utility>

namespace audioplayer {

namespace {

// The buttons a pointer event holds, as the view counts them.
uint32_t buttonsHeld(guint state) {
  // Translates the modifier state of a motion event into the view's button bits, so a drag reports
  // the buttons held.
  uint32_t buttons = 0;
  if (state & GDK_BUTTON1_MASK) buttons |= com::kMouseLeft;
  if (state & GDK_BUTTON2_MASK) buttons |= com::kMouseMiddle;
  if (state & GDK_BUTTON3_MASK) buttons |= com::kMouseRight;
  return buttons;
}

// Buttons other than primary, middle and secondary map to 0.
uint32_t buttonOf(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY: return com::kMouseLeft;
    case GDK_BUTTON_MIDDLE: return com::kMouseMiddle;
    case GDK_BUTTON_SECONDARY: return com::kMouseRight;
    default: return 0;
  }
}

}  // namespace

PlayerWidget::PlayerWidget(com::IControlView& view, HintSource hintAt, std::function<void()> holdView)
    : view_(view),
      hintAt_(std::move(hintAt)),
      holdView_(std::move(holdView)),
      widget_(gtk_drawing_area_new()),
      inputMethod_(gtk_im_multicontext_new()) {
  // Takes ownership of the floating reference, so the widget outlives gtk_widget_destroy until the
  // destructor's unref.
  g_object_ref_sink(widget_);
  int32_t width = 0, height = 0;
  view_.GetExtent(&width, &height);
  // The area asks for exactly the view's extent.
  gtk_widget_set_size_request(widget_, width, height);
  gtk_widget_set_can_focus(widget_, TRUE);
  gtk_widget_set_has_tooltip(widget_, TRUE);
  gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_KEY_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(widget_, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect(widget_, "button-press-event", G_CALLBACK(onButton), this);
  g_signal_connect(widget_, "button-release-event", G_CALLBACK(onButton), this);
  g_signal_connect(widget_, "motion-notify-event", G_CALLBACK(onMotion), this);
  g_signal_connect(widget_, "key-press-event", G_CALLBACK(onKey), this);
  g_signal_connect(widget_, "focus-in-event", G_CALLBACK(onFocus), this);
  g_signal_connect(widget_, "focus-out-event", G_CALLBACK(onFocus), this);
  g_signal_connect(widget_, "query-tooltip", G_CALLBACK(onTooltip), this);
  g_signal_connect(inputMethod_, "commit", G_CALLBACK(onCommit), this);
  // composing_ is true between preedit-start and preedit-end; onKey reads it to decide who gets
  // Space and Return.
  g_signal_connect(inputMethod_, "preedit-start", G_CALLBACK(+[](GtkIMContext*, gpointer self) {
                     static_cast<PlayerWidget*>(self)->composing_ = true;
                   }), this);
  g_signal_connect(inputMethod_, "preedit-end", G_CALLBACK(+[](GtkIMContext*, gpointer self) {
                     static_cast<PlayerWidget*>(self)->composing_ = false;
                   }), this);
  // The input method needs the widget's GdkWindow, which exists only once the widget is realized.
  // The handler's data is inputMethod_, so the destructor disconnects it by that pointer.
  g_signal_connect_swapped(widget_, "realize", G_CALLBACK(+[](GtkIMContext* im, GtkWidget* widget) {
                             gtk_im_context_set_client_window(im, gtk_widget_get_window(widget));
                           }), inputMethod_);
}

// Handlers are disconnected first, so none can run on this object during teardown. The IM context
// loses its client window before its last reference is dropped, and the widget is destroyed before
// the reference sunk in the constructor is released.
PlayerWidget::~PlayerWidget() {
  g_signal_handlers_disconnect_by_data(widget_, this);
  g_signal_handlers_disconnect_by_data(widget_, inputMethod_);
  g_signal_handlers_disconnect_by_data(inputMethod_, this);
  gtk_im_context_set_client_window(inputMethod_, nullptr);
  g_object_unref(inputMethod_);
  gtk_widget_destroy(widget_);
  g_object_unref(widget_);
}

com::IControlView& PlayerWidget::view() {
  // Runs before every use of the view from a signal handler.
  holdView_();
  return view_;
}

gboolean PlayerWidget::onDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  static_cast<PlayerWidget*>(self)->view().Render(cr);
  return TRUE;
}

gboolean PlayerWidget::onButton(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<PlayerWidget*>(self);
  com::MouseKind kind;
  switch (event->type) {
    case GDK_BUTTON_PRESS: kind = com::MouseKind::Down; break;
    // Comes after the second press, which came as a press; a third one is a press again.
    case GDK_2BUTTON_PRESS: kind = com::MouseKind::DoubleClick; break;
    case GDK_BUTTON_RELEASE: kind = com::MouseKind::Up; break;
    default: return FALSE;
  }
  const bool taken = w->view().Mouse(kind, static_cast<int32_t>(event->x), static_cast<int32_t>(event->y),
                                     buttonOf(event->button)) == com::S_OK;
  // A press the control takes also activates it (its click comes only with the release).
  if (taken && kind == com::MouseKind::Down) gtk_widget_grab_focus(widget);
  // Presses and releases the view does not take return FALSE, so they propagate to the parent.
  return taken;
}

// Every motion is passed on, with the held buttons rather than a single one.
gboolean PlayerWidget::onMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  static_cast<PlayerWidget*>(self)->view().Mouse(com::MouseKind::Move, static_cast<int32_t>(event->x),
                                                static_cast<int32_t>(event->y), buttonsHeld(event->state));
  return TRUE;
}

gboolean PlayerWidget::onKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* w = static_cast<PlayerWidget*>(self);
  KeyKind kind;
  uint32_t unicode = 0;
  const bool mapped = KeyFromGdk(event->keyval, static_cast<GdkModifierType>(event->state), &kind, &unicode);
  // The form's own keys (focus, sliders, buttons) stay the form's unless the input method
  // is in the middle of composing, where Space and Return belong to it.
  const bool formKey = mapped && kind != KeyKind::Char;
  // A key the input method consumes goes no further. An unmapped key it does not consume returns
  // FALSE so GTK can handle it elsewhere.
  if ((!formKey || w->composing_) && gtk_im_context_filter_keypress(w->inputMethod_, event)) return TRUE;
  if (!mapped) return FALSE;
  // Shift+Tab reaches the view as the back tab it is.
  w->view().Key(com::KeyKind::Down, kind == KeyKind::BackTab ? GDK_KEY_ISO_Left_Tab : event->keyval, unicode);
  return TRUE;  // Tab moves the focus inside the control, not out of it
}

gboolean PlayerWidget::onFocus(GtkWidget*, GdkEventFocus* event, gpointer self) {
  auto* w = static_cast<PlayerWidget*>(self);
  // The input method's focus follows the widget's. Returning FALSE lets GTK's default focus
  // handling run as well.
  if (event->in)
    gtk_im_context_focus_in(w->inputMethod_);
  else
    gtk_im_context_focus_out(w->inputMethod_);
  w->view().Focus(event->in != 0);
  return FALSE;
}

// Each UTF-8 character of the committed text reaches the view as a key with keyval 0 and its code
// point. Null or empty text sends nothing.
void PlayerWidget::onCommit(GtkIMContext*, const gchar* text, gpointer self) {
  auto* w = static_cast<PlayerWidget*>(self);
  for (const gchar* p = text; p && *p; p = g_utf8_next_char(p))
    w->view().Key(com::KeyKind::Down, 0, g_utf8_get_char(p));
}

gboolean PlayerWidget::onTooltip(GtkWidget*, gint x, gint y, gboolean keyboard,
                                 GtkTooltip* tooltip, gpointer self) {
  // Keyboard-triggered tooltips are refused, and so are points with an empty hint.
  if (keyboard) return FALSE;
  const std::string hint = static_cast<PlayerWidget*>(self)->hintAt_(x, y);
  if (hint.empty()) return FALSE;
  gtk_tooltip_set_text(tooltip, hint.c_str());
  return TRUE;
}

// Clears the unicode value first, so navigation keys report 0; Space and Return carry ' ' and
// '\r'. Keypad arrows, Home, End and Enter map like the main keys. Any other key counts as a
// character if GDK gives it a code point. Otherwise the function returns false and leaves kind
// unset.
bool KeyFromGdk(guint keyval, GdkModifierType state, KeyKind* kind, uint32_t* unicode) {
  *unicode = 0;
  switch (keyval) {
    case GDK_KEY_Tab: *kind = (state & GDK_SHIFT_MASK) ? KeyKind::BackTab : KeyKind::Tab; return true;
    // ISO_Left_Tab is a back tab whatever the modifier state.
    case GDK_KEY_ISO_Left_Tab: *kind = KeyKind::BackTab; return true;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: *kind = KeyKind::Left; return true;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: *kind = KeyKind::Right; return true;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: *kind = KeyKind::Up; return true;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: *kind = KeyKind::Down; return true;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: *kind = KeyKind::Home; return true;
    case GDK_KEY_End: case GDK_KEY_KP_End: *kind = KeyKind::End; return true;
    case GDK_KEY_space: *kind = KeyKind::Space; *unicode = ' '; return true;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: *kind = KeyKind::Return; *unicode = '\r'; return true;
    default: break;
  }
  const uint32_t c = gdk_keyval_to_unicode(keyval);
  if (c == 0) return false;
  *kind = KeyKind::Char;
  *unicode = c;
  return true;
}

}  // namespace audioplayer
