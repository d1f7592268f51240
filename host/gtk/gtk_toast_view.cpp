/*
 * Shows a TfrmPopUp as a popup window. update() mirrors the toast's visibility and rectangle, and
 * drawing is handed to ToastPainter. Pointer events are sorted into toast parts by partAt and
 * passed on to the toast as a message click, a release, or an enter or leave of the message. Every
 * handler receives this as its data, and the destructor disconnects them before destroying the
 * window.
 */
#include "host/gtk/gtk_toast_view.h"

namespace halvane {
namespace {

// A half-open rectangle: with left 10 and width 5, x = 14.9 is inside and x = 15 is not.
bool Inside(const platform::ui::ScreenRect& r, double x, double y) {
    return x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
}

// Button 1 is Left, button 3 is Right, and every other button number counts as Middle.
MouseButton ButtonOf(const GdkEventButton* event) {
    switch (event->button) {
    case 1: return MouseButton::Left;
    case 3: return MouseButton::Right;
    default: return MouseButton::Middle;
    }
}

}  // namespace

GtkToastView::GtkToastView(TfrmPopUp& toast) : toast_(toast), window_(gtk_window_new(GTK_WINDOW_POPUP)) {
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_accept_focus(w, FALSE);
    gtk_window_set_focus_on_map(w, FALSE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_set_keep_above(w, TRUE);
    // Resizable, so gtk_window_resize in update can set whatever size the toast asks for.
    gtk_window_set_resizable(w, TRUE);
    // The draw handler paints the whole window itself.
    gtk_widget_set_app_paintable(window_, TRUE);
    // Without these masks the press, release, motion and leave signals below would never fire.
    gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(window_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(window_, "button-press-event", G_CALLBACK(onPress), this);
    g_signal_connect(window_, "button-release-event", G_CALLBACK(onRelease), this);
    g_signal_connect(window_, "motion-notify-event", G_CALLBACK(onMotion), this);
    g_signal_connect(window_, "leave-notify-event", G_CALLBACK(onLeave), this);
}

GtkToastView::~GtkToastView() {
    // Disconnected before destroy, so no handler runs on a view that is going away.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
}

ToastViewFactory GtkToastView::Factory() {
    return [](TfrmPopUp& toast) -> std::unique_ptr<ToastView> { return std::make_unique<GtkToastView>(toast); };
}

void GtkToastView::update(const TfrmPopUp& toast) {
    // A hidden toast only hides the window; its rectangle is not applied.
    if (!toast.visible()) {
        gtk_widget_hide(window_);
        return;
    }
    const platform::ui::ScreenRect& r = toast.rect();
    gtk_window_move(GTK_WINDOW(window_), r.left, r.top);
    // A zero or negative width or height becomes 1.
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, r.width), std::max(1, r.height));
    if (!gtk_widget_get_visible(window_)) gtk_widget_show(window_);
    gtk_widget_queue_draw(window_);
}

gboolean GtkToastView::onDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* view = static_cast<GtkToastView*>(self);
    view->painter_.paint(cr, view->toast_);
    // TRUE stops any further drawing of the window.
    return TRUE;
}

// Parts are tested in order: the message, then the icon (offset by kBevelWidth, and only when
// there is an icon), then the title, with the background last.
ToastPart GtkToastView::partAt(double x, double y) {
    if (Inside(toast_.labelRect(), x, y)) return ToastPart::Message;
    const ToastBackground& bg = toast_.background();
    if (!bg.icon.empty() &&
        Inside({bg.iconLeft + kBevelWidth, bg.iconTop + kBevelWidth, bg.icon.width, bg.icon.height}, x, y)) {
        return ToastPart::Icon;
    }
    return Inside(painter_.titleRect(toast_), x, y) ? ToastPart::Title : ToastPart::Background;
}

gboolean GtkToastView::onPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkToastView*>(data);
    // Only a left press on the message arms a click.
    self->pressOnMessage_ = event->button == 1 && self->partAt(event->x, event->y) == ToastPart::Message;
    return TRUE;
}

gboolean GtkToastView::onRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkToastView*>(data);
    const ToastPart part = self->partAt(event->x, event->y);
    // A click is a press and release of the left button on the message; it comes first.
    if (self->pressOnMessage_ && event->button == 1 && part == ToastPart::Message) self->toast_.messageClick();
    // Cleared on every release, so a click needs a fresh press.
    self->pressOnMessage_ = false;
    // Every release is passed on, after the click if there was one.
    self->toast_.mouseRelease(part, ButtonOf(event));
    return TRUE;
}

// Acts only when the pointer crosses the message's edge. On entry it sets the toast's text cursor;
// on leaving, the null cursor takes the cursor off the window.
void GtkToastView::pointerAt(double x, double y) {
    const bool over = Inside(toast_.labelRect(), x, y);
    if (over == overMessage_) return;
    overMessage_ = over;
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    if (gdkWindow) {
        GdkCursor* cursor =
            over ? gdk_cursor_new_from_name(gdk_window_get_display(gdkWindow), toast_.textCursor().c_str()) : nullptr;
        gdk_window_set_cursor(gdkWindow, cursor);
        if (cursor) g_object_unref(cursor);
    }
    if (over) {
        toast_.messageEnter();
    } else {
        toast_.messageLeave();
    }
}

gboolean GtkToastView::onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    static_cast<GtkToastView*>(data)->pointerAt(event->x, event->y);
    // FALSE lets other handlers see the event too.
    return FALSE;
}

gboolean GtkToastView::onLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    // -1,-1 lies outside the window and stands for a pointer that has left it.
    static_cast<GtkToastView*>(data)->pointerAt(-1, -1);
    return FALSE;
}

}  // namespace halvane
