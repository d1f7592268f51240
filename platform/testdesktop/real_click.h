// Clicks through the X server's own input (XTest), so pointer grabs, menus and
// dialogs see them as they would a user's. For desktop tests only.
#pragma once

#include <gtk/gtk.h>

namespace platform::testing {

// Presses and releases `button` `times` times at the screen point (x, y).
void ClickAt(int x, int y, int button = 1, int times = 1);

// Moves the pointer to the screen point (x, y), no button held.
void MovePointerTo(int x, int y);

// A left click in the middle of a shown widget.
void ClickWidget(GtkWidget* widget);

}  // namespace platform::testing
