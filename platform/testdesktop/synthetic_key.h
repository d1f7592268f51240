// A key typed into a widget as GDK would deliver it from the keyboard (press, then
// release), with the hardware code of the key that gives it. For desktop tests only.
#pragma once

#include <gtk/gtk.h>

namespace platform::testing {

void SendKey(GtkWidget* widget, guint keyval, GdkModifierType state = GdkModifierType(0));

}  // namespace platform::testing
