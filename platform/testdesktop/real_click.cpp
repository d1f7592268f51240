/*
 * Drives the pointer through XTest on the X connection behind GDK's default display, so the X
 * server delivers the events as it would real input. ClickWidget turns a widget's allocation into
 * a screen point and clicks there through ClickAt, which moves the pointer first.
 */
#include "platform/testdesktop/real_click.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace platform::testing {

void MovePointerTo(int x, int y) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // A screen of -1 moves on the screen the pointer is on. XFlush sends the request at once
    // instead of waiting for the next round trip.
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XFlush(display);
}

void ClickAt(int x, int y, int button, int times) {
    MovePointerTo(x, y);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // Each repeat sends a press and a release with no delay, so times=2 reaches the server as a
    // double click.
    for (int i = 0; i < times; ++i) {
        XTestFakeButtonEvent(display, button, True, 0);
        XTestFakeButtonEvent(display, button, False, 0);
    }
    XFlush(display);
}

void ClickWidget(GtkWidget* widget) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    // The window origin plus the allocation's centre: an origin of (100,50) and an allocation of
    // x=10, y=20, w=80, h=30 give (150,85).
    ClickAt(x + a.x + a.width / 2, y + a.y + a.height / 2);
}

}  // namespace platform::testing
