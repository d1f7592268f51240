// The engine's views of the program's windows, found by caption, and pointer events
// given to them as the pointer would. For desktop tests only.
#pragma once

#include <gtk/gtk.h>

#include <cstring>
#include <string>

namespace halvane::testing {

inline GtkWidget* FindView(GtkWidget* widget) {
    if (std::strcmp(G_OBJECT_TYPE_NAME(widget), "WebKitWebView") == 0) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next) found = FindView(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
}

// The browser of the visible top-level window titled `caption`.
inline GtkWidget* ViewOf(const std::string& caption) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* view = nullptr;
    for (GList* t = toplevels; t && !view; t = t->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(t->data));
        if (title && caption == title && gtk_widget_get_visible(GTK_WIDGET(t->data))) view = FindView(GTK_WIDGET(t->data));
    }
    g_list_free(toplevels);
    return view;
}

// A right button press or release at a point of the view, as the pointer gives it.
inline bool RightButton(GtkWidget* view, int x, int y, bool press) {
    GdkWindow* window = gtk_widget_get_window(view);
    if (!window) return false;
    int originX = 0, originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    GdkEvent* event = gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.button = 3;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = originX + x;
    event->button.y_root = originY + y;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gboolean handled = gtk_widget_event(view, event);
    gdk_event_free(event);
    return handled;
}

}  // namespace halvane::testing
