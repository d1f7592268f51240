#include "audioplayer/gtk/player_widget.h"

#include "audioplayer/render/form_renderer.h"

namespace audioplayer {

PlayerWidget::PlayerWidget(TQuarnAudioPlay& control)
    : control_(control), widget_(gtk_drawing_area_new()), inputMethod_(gtk_im_multicontext_new()) {
  g_object_ref_sink(widget_);
  gtk_widget_set_size_request(widget_, control.Width(), control.Height());
  gtk_widget_set_can_focus(widget_, TRUE);
  gtk_widget_set_has_tooltip(widget_, TRUE);
  gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK);
  g_signal_connect(widget_, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect(widget_, "button-press-event", G_CALLBACK(onButton), this);
  g_signal_connect(widget_, "button-release-event", G_CALLBACK(onButton), this);
  g_signal_connect(widget_, "motion-notify-event", G_CALLBACK(onMotion), this);
  g_signal_connect(widget_, "key-press-event", G_CALLBACK(onKey), this);
  g_signal_connect(widget_, "query-tooltip", G_CALLBACK(onTooltip), this);
  g_signal_connect(inputMethod_, "commit", G_CALLBACK(onCommit), this);
  g_signal_connect(inputMethod_, "preedit-start", G_CALLBACK(+[](GtkIMContext*, gpointer self) {
                     static_cast<PlayerWidget*>(self)->composing_ = true;
                   }), this);
  g_signal_connect(inputMethod_, "preedit-end", G_CALLBACK(+[](GtkIMContext*, gpointer self) {
                     static_cast<PlayerWidget*>(self)->composing_ = false;
                   }), this);
  g_signal_connect_swapped(widget_, "realize", G_CALLBACK(+[](GtkIMContext* im, GtkWidget* widget) {
                             gtk_im_context_set_client_window(im, gtk_widget_get_window(widget));
                           }), inputMethod_);
  g_signal_connect_swapped(widget_, "focus-in-event", G_CALLBACK(gtk_im_context_focus_in), inputMethod_);
  g_signal_connect_swapped(widget_, "focus-out-event", G_CALLBACK(gtk_im_context_focus_out), inputMethod_);
  control_.OnInvalidate = [widget = widget_](const Rect& r) {
    gtk_widget_queue_draw_area(widget, r.left, r.top, r.width, r.height);
  };
}

PlayerWidget::~PlayerWidget() {
  control_.OnInvalidate = nullptr;
  g_signal_handlers_disconnect_by_data(widget_, this);
  g_signal_handlers_disconnect_by_data(widget_, inputMethod_);
  g_signal_handlers_disconnect_by_data(inputMethod_, this);
  gtk_im_context_set_client_window(inputMethod_, nullptr);
  g_object_unref(inputMethod_);
  gtk_widget_destroy(widget_);
  g_object_unref(widget_);
}

gboolean PlayerWidget::onDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* w = static_cast<PlayerWidget*>(self);
  RenderForm(w->control_.form(), w->control_.paintFrameSurface(), cr, &w->theme_);
  return TRUE;
}

gboolean PlayerWidget::onButton(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<PlayerWidget*>(self);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const int32_t x = static_cast<int32_t>(event->x);
  const int32_t y = static_cast<int32_t>(event->y);
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      gtk_widget_grab_focus(widget);
      w->control_.input().mouse(MouseKind::Down, x, y);
      break;
    case GDK_2BUTTON_PRESS: w->control_.input().mouse(MouseKind::DoubleClick, x, y); break;
    case GDK_BUTTON_RELEASE: w->control_.input().mouse(MouseKind::Up, x, y); break;
    default: return FALSE;
  }
  gtk_widget_queue_draw(widget);
  return TRUE;
}

gboolean PlayerWidget::onMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* w = static_cast<PlayerWidget*>(self);
  w->control_.input().mouse(MouseKind::Move, static_cast<int32_t>(event->x),
                            static_cast<int32_t>(event->y));
  if (event->state & GDK_BUTTON1_MASK) gtk_widget_queue_draw(widget);
  return TRUE;
}

gboolean PlayerWidget::onKey(GtkWidget* widget, GdkEventKey* event, gpointer self) {
  auto* w = static_cast<PlayerWidget*>(self);
  KeyKind kind;
  uint32_t unicode = 0;
  const bool mapped = KeyFromGdk(event->keyval, static_cast<GdkModifierType>(event->state), &kind, &unicode);
  // The form's own keys (focus, sliders, buttons) stay the form's unless the input method
  // is in the middle of composing, where Space and Return belong to it.
  const bool formKey = mapped && kind != KeyKind::Char;
  if ((!formKey || w->composing_) && gtk_im_context_filter_keypress(w->inputMethod_, event)) return TRUE;
  if (!mapped) return FALSE;
  w->control_.input().key(kind, unicode);
  gtk_widget_queue_draw(widget);
  return TRUE;  // Tab moves the focus inside the control, not out of it
}

void PlayerWidget::onCommit(GtkIMContext*, const gchar* text, gpointer self) {
  auto* w = static_cast<PlayerWidget*>(self);
  for (const gchar* p = text; p && *p; p = g_utf8_next_char(p))
    w->control_.input().key(KeyKind::Char, g_utf8_get_char(p));
  gtk_widget_queue_draw(w->widget_);
}

gboolean PlayerWidget::onTooltip(GtkWidget*, gint x, gint y, gboolean keyboard,
                                 GtkTooltip* tooltip, gpointer self) {
  if (keyboard) return FALSE;
  const std::string hint = static_cast<PlayerWidget*>(self)->control_.input().hintAt(x, y);
  if (hint.empty()) return FALSE;
  gtk_tooltip_set_text(tooltip, hint.c_str());
  return TRUE;
}

bool KeyFromGdk(guint keyval, GdkModifierType state, KeyKind* kind, uint32_t* unicode) {
  *unicode = 0;
  switch (keyval) {
    case GDK_KEY_Tab: *kind = (state & GDK_SHIFT_MASK) ? KeyKind::BackTab : KeyKind::Tab; return true;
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
