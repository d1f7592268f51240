/*
 * Answers screen geometry and pointer queries from the default GDK display. Monitor queries use
 * the primary monitor, falling back to monitor 0. Each query returns a zeroed value when there is
 * no display or no monitor.
 */
#include "host/gtk/gtk_screen.h"

#include <gtk/gtk.h>

namespace halvane {

namespace {

// Null when there is no display; every caller checks for it.
GdkMonitor* primaryMonitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

}  // namespace

platform::ui::ScreenSize GtkScreen::screenSize() const {
    GdkMonitor* monitor = primaryMonitor();
    if (!monitor) return {};
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    return {r.width, r.height};
}

platform::ui::ScreenPoint GtkScreen::screenOrigin() const {
    GdkMonitor* monitor = primaryMonitor();
    if (!monitor) return {};
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    return {r.x, r.y};
}

platform::ui::ScreenRect GtkScreen::workArea() const {
    GdkMonitor* monitor = primaryMonitor();
    if (!monitor) return {};
    GdkRectangle r;
    // The work area is the monitor's geometry minus the space the desktop reserves.
    gdk_monitor_get_workarea(monitor, &r);
    return {r.x, r.y, r.width, r.height};
}

// Example: monitors at (0,0) 1920x1080 and (1920,0) 1280x1024 give (0,0) 3200x1080; with no
// monitors the result stays all zero.
platform::ui::ScreenRect GtkScreen::desktopArea() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GdkRectangle all{0, 0, 0, 0};
    // The first monitor seeds the union; it cannot start from the zero rectangle, because that
    // would pull in the point (0,0).
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkRectangle r;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
        if (i == 0) {
            all = r;
        } else {
            gdk_rectangle_union(&all, &r, &all);
        }
    }
    return {all.x, all.y, all.width, all.height};
}

platform::ui::ScreenPoint GtkScreen::cursorPosition() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return {};
    int x = 0, y = 0;
    // A null screen argument is passed, so only the coordinates are read.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return {x, y};
}

}  // namespace halvane
