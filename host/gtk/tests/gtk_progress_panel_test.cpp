// The transfer panel on a real X server: where it sits over the page and what it shows.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "host/gtk/gtk_progress_panel.h"
#include "platform/testdesktop/desktop_session.h"

namespace halvane {
namespace {

// Flushes requests to the X server, then drains pending main-loop work twenty times with 5 ms
// sleeps between, about 100 ms in all. This lets allocations and visibility catch up before the
// test reads them.
void settle() {
    gdk_display_sync(gdk_display_get_default());
    for (int i = 0; i < 20; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(5000);
    }
}

// Collects every label's text in the subtree, depth-first and in container child order; the
// expected vectors below depend on that order.
std::vector<std::string> labelTexts(GtkWidget* widget) {
    std::vector<std::string> texts;
    if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c; c = c->next)
            for (std::string& t : labelTexts(GTK_WIDGET(c->data))) texts.push_back(std::move(t));
        g_list_free(children);
    }
    return texts;
}

// Depth-first search for the first widget of the given type, the widget itself included; answers
// nullptr when there is none.
GtkWidget* find(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        // The loop stops at the first match, so later siblings are not searched.
        for (GList* c = children; c && !found; c = c->next) found = find(GTK_WIDGET(c->data), type);
        g_list_free(children);
    }
    return found;
}

TEST(GtkProgressPanel, ThePanelIsCentredOverThePageWithItsTexts) {
    platform::testing::DesktopSession desktop(1024, 768);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), gtk_label_new("the page"));
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    gtk_widget_show_all(window);
    settle();

    // The panels find the overlay they are put on through this callback.
    GtkProgressPanels panels([&] { return GTK_OVERLAY(overlay); });
    {
        // Creating the panel adds a frame to the overlay. The inner scope ends the panel's life so
        // that the frame's removal can be checked after it.
        std::unique_ptr<ProgressPanel> panel = panels.createProgressPanel();
        GtkWidget* frame = find(overlay, GTK_TYPE_FRAME);
        ASSERT_NE(frame, nullptr);
        settle();
        EXPECT_FALSE(gtk_widget_get_visible(frame));  // created hidden
        // The labels run as title, speed value, speed caption, done value, done caption; both
        // values start empty.
        EXPECT_EQ(labelTexts(frame), (std::vector<std::string>{"文件传输中...", "", "速度：", "", "已完成："}));

        panel->show();
        panel->setTitle("正在上传文件...");
        panel->setSpeedText("12.50 KB/S");
        panel->setDoneText("2048 字节");
        panel->setMax(4096);
        panel->setPosition(2048);
        settle();
        EXPECT_TRUE(gtk_widget_get_visible(frame));
        // The panel keeps a fixed 305 by 80 size inside the 600 by 400 window.
        EXPECT_EQ(gtk_widget_get_allocated_width(frame), 305);
        EXPECT_EQ(gtk_widget_get_allocated_height(frame), 80);
        int x = -1, y = -1;
        ASSERT_TRUE(gtk_widget_translate_coordinates(frame, overlay, 0, 0, &x, &y));
        // The panel is centred using integer division: an overlay 600 wide gives (600 - 305) / 2 =
        // 147.
        EXPECT_EQ(x, (gtk_widget_get_allocated_width(overlay) - 305) / 2);
        EXPECT_EQ(y, (gtk_widget_get_allocated_height(overlay) - 80) / 2);
        EXPECT_EQ(labelTexts(frame),
                  (std::vector<std::string>{"正在上传文件...", "12.50 KB/S", "速度：", "2048 字节", "已完成："}));
        GtkWidget* bar = find(frame, GTK_TYPE_PROGRESS_BAR);
        ASSERT_NE(bar, nullptr);
        // A maximum of 4096 with a position of 2048 gives a fraction of 2048 / 4096 = 0.5.
        EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.5);
        panel->hide();
        settle();
        EXPECT_FALSE(gtk_widget_get_visible(frame));
    }
    EXPECT_EQ(find(overlay, GTK_TYPE_FRAME), nullptr);  // the panel goes with its client
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace halvane
