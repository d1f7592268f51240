/*
 * Shows a status icon, hidden until show is called, whose tooltip, visibility and flashing follow
 * the TrayModel passed to show, and turns its clicks into the Handlers callbacks. TraySignals
 * holds the GTK callbacks and reaches the private state as a friend. A left press goes to leftDown
 * or doubleClick, the popup-menu signal opens menu_, and its three items call the matching
 * handler. A timeout started by show flips the frame until show stops it.
 */
#include "host/gtk/gtk_tray.h"

#include <gtk/gtk.h>

// The status icon is the tray that X11 desktops still offer.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace halvane {

namespace {

constexpr const char* kRestIcon = "dialog-information";
constexpr const char* kFlashIcons[2] = {"dialog-warning", "dialog-information"};

}  // namespace

struct TraySignals {
    static gboolean press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
        auto* tray = static_cast<GtkTray*>(self);
        // Other buttons are left unhandled (FALSE); every left press is consumed (TRUE).
        if (event->button != 1) return FALSE;
        const auto& h = tray->handlers_;
        if (event->type == GDK_2BUTTON_PRESS) {
            if (h.doubleClick) h.doubleClick();
        } else if (event->type == GDK_BUTTON_PRESS) {
            // The second press of a double click is the double click itself, as the
            // desktop this program came from reported it.
            int doubleClickMs = 400;
            g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleClickMs, nullptr);
            // Both presses of a double click arrive as plain presses before the 2BUTTON event. So
            // a press within the double-click time of the last one is swallowed: presses at 1000
            // and 1300 ms with 400 ms give one leftDown, then doubleClick. Resetting lastPress_ to
            // 0 makes a third press at 1500 a fresh leftDown.
            bool second = tray->lastPress_ != 0 && event->time - tray->lastPress_ <= static_cast<guint32>(doubleClickMs);
            tray->lastPress_ = second ? 0 : event->time;
            if (!second && h.leftDown) h.leftDown();
        }
        return TRUE;
    }
    static void popup(GtkStatusIcon*, guint, guint, gpointer self) {
        auto* tray = static_cast<GtkTray*>(self);
        gtk_menu_popup_at_pointer(GTK_MENU(tray->menu_), nullptr);
    }
    static void item(GtkMenuItem*, gpointer handler) {
        auto* fn = static_cast<std::function<void()>*>(handler);
        if (*fn) (*fn)();
    }
    static gboolean tick(gpointer self) {
        auto* tray = static_cast<GtkTray*>(self);
        tray->setFrame(!tray->frame_);
        return G_SOURCE_CONTINUE;
    }
};

GtkTray::GtkTray() {
    icon_ = gtk_status_icon_new_from_icon_name(kRestIcon);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(TraySignals::press), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(TraySignals::popup), this);

    menu_ = gtk_menu_new();
    // Takes ownership of the menu's floating reference; the destructor destroys the menu and then
    // drops this reference.
    g_object_ref_sink(menu_);
    // The items keep the addresses of handlers_ members, so handlers set later through setHandlers
    // are the ones called; the tray must stay where it was built.
    std::pair<const char*, std::function<void()>*> items[] = {{TrayModel::kMenuMax, &handlers_.menuMax},
                                                              {TrayModel::kMenuMin, &handlers_.menuMin},
                                                              {TrayModel::kMenuExit, &handlers_.menuExit}};
    for (auto [label, handler] : items) {
        GtkWidget* item = gtk_menu_item_new_with_label(label);
        g_signal_connect(item, "activate", G_CALLBACK(TraySignals::item), handler);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    }
    gtk_widget_show_all(menu_);
}

GtkTray::~GtkTray() {
    // Removes the timeout first so tick never runs on a destroyed tray.
    if (animation_) g_source_remove(animation_);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    g_object_unref(icon_);
}

void GtkTray::setFrame(bool flashFrame) {
    frame_ = flashFrame;
    gtk_status_icon_set_from_icon_name(icon_, kFlashIcons[frame_ ? 1 : 0]);
}

void GtkTray::show(const TrayModel& tray) {
    gtk_status_icon_set_tooltip_text(icon_, tray.hint.c_str());
    // animation_ is the timeout's source id, 0 while none runs, so repeated show calls with
    // animating set neither restart nor stack timers; setFrame(false) shows the first frame at
    // once.
    if (tray.animating && !animation_) {
        setFrame(false);
        animation_ = g_timeout_add(TrayModel::kAnimationInterval, TraySignals::tick, this);
    } else if (!tray.animating && animation_) {
        g_source_remove(animation_);
        animation_ = 0;
        gtk_status_icon_set_from_icon_name(icon_, kRestIcon);
    }
    gtk_status_icon_set_visible(icon_, tray.shown());
}

}  // namespace halvane
