/*
 * Builds a GDK key press event for a widget's window and hands it straight to the widget, followed
 * by a release copied from it. No X server is involved in delivering it.
 */
#include "platform/testdesktop/synthetic_key.h"

namespace platform::testing {

void SendKey(GtkWidget* widget, guint keyval, GdkModifierType state) {
    GdkEvent* press = gdk_event_new(GDK_KEY_PRESS);
    // The event holds its own reference to the window, and gdk_event_free drops that reference
    // again.
    press->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    press->key.keyval = keyval;
    press->key.state = state;
    press->key.time = GDK_CURRENT_TIME;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // Takes the keycode of the first keymap entry for the keyval; a keyval with no entry keeps
    // hardware code 0.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                          &count) &&
        count > 0)
        press->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    // Attributes the event to the default seat's keyboard, as a real keystroke would be.
    gdk_event_set_device(press, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(widget, press);
    // The copy has the same window, keyval, state and keycode; only its type changes to release.
    GdkEvent* release = gdk_event_copy(press);
    release->type = GDK_KEY_RELEASE;
    gtk_widget_event(widget, release);
    gdk_event_free(release);
    gdk_event_free(press);
}

}  // namespace platform::testing
