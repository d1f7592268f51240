/*
 * Shows a PopupMenuModel tree as a GtkMenu at a screen point and blocks in a nested event loop
 * until the menu deactivates. One MenuRun on popup's stack is shared by every item's activate
 * handler and the menu's deactivate handler. Each item carries its tag as object data, and the tag
 * of the item picked is the result.
 */
#include "host/gtk/gtk_popup_menu.h"

namespace halvane {
namespace {

// Lives only for one popup call; the handlers hold its address, so they are disconnected before it
// goes away.
struct MenuRun {
    bool closed = false;
    std::optional<int32_t> chosen;
};

constexpr const char* kTagKey = "halvane-menu-tag";

void OnActivate(GtkMenuItem* item, gpointer data) {
    // A later activation would overwrite an earlier one.
    static_cast<MenuRun*>(data)->chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kTagKey));
}

void OnDeactivate(GtkMenuShell*, gpointer data) {
    static_cast<MenuRun*>(data)->closed = true;
}

// Recursive. An item with children gets a submenu and no activate handler, so only leaf items can
// be chosen.
GtkWidget* NewItem(const PopupMenuItem& item, MenuRun& run) {
    const std::string label = ToolkitMenuCaption(item.Caption);
    GtkWidget* widget;
    if (item.Checked || item.RadioItem) {
        widget = gtk_check_menu_item_new_with_mnemonic(label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.Checked);
        gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget), item.RadioItem);
    } else {
        widget = gtk_menu_item_new_with_mnemonic(label.c_str());
    }
    gtk_widget_set_sensitive(widget, item.Enabled);
    // The tag is stored as a pointer-sized integer and read back with GPOINTER_TO_INT.
    g_object_set_data(G_OBJECT(widget), kTagKey, GINT_TO_POINTER(item.Tag));
    if (item.Items.empty()) {
        g_signal_connect(widget, "activate", G_CALLBACK(OnActivate), &run);
    } else {
        GtkWidget* sub = gtk_menu_new();
        for (const PopupMenuItem& child : item.Items) gtk_menu_shell_append(GTK_MENU_SHELL(sub), NewItem(child, run));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
    }
    gtk_widget_set_visible(widget, item.Visible);
    return widget;
}

}  // namespace

std::optional<int32_t> GtkPopupMenuPresenter::popup(const PopupMenuModel& model, platform::ui::ScreenPoint at) {
    MenuRun run;
    GtkWidget* menu = gtk_menu_new();
    // Takes ownership of the floating reference so the menu outlives its destroy call until the
    // unref at the end.
    g_object_ref_sink(menu);
    for (const PopupMenuItem& item : model.Items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), NewItem(item, run));
    g_signal_connect(menu, "deactivate", G_CALLBACK(OnDeactivate), &run);

    // A 1x1 rectangle at the point with north-west gravity on both sides puts the menu's top-left
    // corner at the point.
    const GdkRectangle point{at.x, at.y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_get_default_root_window(), &point, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    // Without a pointer to grab the menu does not come up, and nothing could close it.
    if (gtk_widget_get_visible(menu)) {
        current_ = GTK_MENU(menu);
        loop_.runUntil([&] { return run.closed; });
        current_ = nullptr;
    }
    // Disconnecting before destroy keeps any deactivate signal from destruction out of run.
    g_signal_handlers_disconnect_by_data(menu, &run);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    // A menu that never came up is never closed, so it yields no choice.
    return run.closed ? run.chosen : std::nullopt;
}

}  // namespace halvane
