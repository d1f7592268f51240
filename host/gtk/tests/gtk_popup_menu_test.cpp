// A page's popup menu on a real X server: it comes up at the page's point with its nested
// item, a click on that item closes it, and the item's script runs after the call
// returned. A PNG of the open menu is kept for a person to look at.
#include "host/gtk/gtk_popup_menu.h"

#include <gtest/gtest.h>
// After the test framework: the X headers define macros such as None.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/eventloop/glib_event_loop.h"
#include "platform/eventloop/loop_timer.h"
#include "platform/testdesktop/desktop_session.h"
#include "platform/testdesktop/real_click.h"

namespace halvane {
namespace {

GtkWidget* NthChild(GtkMenu* menu, guint n) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    auto* widget = GTK_WIDGET(g_list_nth_data(children, n));
    g_list_free(children);
    return widget;
}

TEST(GtkPopupMenu, ANestedItemIsChosenAndItsScriptRunsAfterTheCall) {
    platform::testing::DesktopSession desktop(1024, 768);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    platform::GlibEventLoop loop;
    GtkPopupMenuPresenter presenter(loop);
    PopupMenuTexts texts;
    texts.Count = 4;
    texts.ScriptType = "JavaScript";
    texts.Caption = "&Open,,Close,Hidden";
    texts.OnClick = "open(1,2),nested(),close(),hidden()";
    texts.Enabled = "1,1,0,1";
    texts.Visible = "1,1,1,0";
    texts.Checked = "0,1,0,0";
    texts.RadioItem = "0";
    texts.ParentIdx = "-1,0,-1,-1";

    // The user, in steps while the menu is up: open the submenu, look, click the nested item.
    int step = 0;
    GdkPixbuf* shot = nullptr;
    platform::LoopTimer user(loop);
    user.setInterval(200);
    user.setOnTimer([&] {
        GtkMenu* menu = presenter.currentMenu();
        if (!menu) return;
        GtkWidget* open = NthChild(menu, 0);
        GtkMenu* sub = GTK_MENU(gtk_menu_item_get_submenu(GTK_MENU_ITEM(open)));
        switch (step++) {
        case 0: platform::testing::ClickWidget(open); break;
        case 1:
            if (!gtk_widget_get_mapped(GTK_WIDGET(sub))) {
                step = 1;  // the submenu opens after the toolkit's delay
                return;
            }
            gdk_display_sync(gdk_display_get_default());
            shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 100, 100, 400, 160);
            break;
        default: platform::testing::ClickWidget(NthChild(sub, 0)); break;
        }
    });

    std::vector<std::string> runs;
    WindowPopupMenu windowMenu;
    windowMenu.Show(texts, 2, {100, 100}, presenter, loop,
                    [&](int32_t idx, std::string_view text, std::string_view) {
                        runs.push_back(std::to_string(idx) + ":" + std::string(text));
                    });
    EXPECT_TRUE(runs.empty());  // not yet: the click comes after the call returned
    user.setEnabled(false);
    loop.runUntil([&] { return !runs.empty(); });
    EXPECT_EQ(runs, (std::vector<std::string>{"2:nested()"}));

    ASSERT_NE(shot, nullptr);
    const std::filesystem::path dir = HALVANE_SNAPSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(gdk_pixbuf_save(shot, (dir / "popup_menu.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
}

}  // namespace
}  // namespace halvane
