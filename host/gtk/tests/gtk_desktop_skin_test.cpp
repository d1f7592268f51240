// The program's skin through the whole desktop: the skin named in config.ini restyles
// the main window at start-up, SetFormSkin puts another in its place, a file that is no
// stylesheet keeps the skin in use, and the empty name takes it off.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "host/app/host_session.h"
#include "platform/eventloop/glib_event_loop.h"
#include "platform/testdesktop/desktop_session.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;

GtkWidget* FindStatusbar(GtkWidget* widget) {
    if (GTK_IS_STATUSBAR(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next) found = FindStatusbar(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
}

// The colour of the main window's status line, 0 while there is none on the screen.
uint32_t StatusLineColour() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* status = nullptr;
    for (GList* t = toplevels; t && !status; t = t->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(t->data))) status = FindStatusbar(GTK_WIDGET(t->data));
    g_list_free(toplevels);
    if (!status || !gtk_widget_get_mapped(status)) return 0;
    GtkAllocation a;
    gtk_widget_get_allocation(status, &a);
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(status), a.x + 4, a.y + 4, 1, 1);
    if (!shot) return 0;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    g_object_unref(shot);
    return rgb;
}

TEST(GtkDesktopSkin, TheStartUpSkinAndSetFormSkinRestyleTheProgram) {
    platform::testing::DesktopSession desktop;
    ::setenv("HALVANE_REGISTRY_FILE", (fs::path(desktop.scratchDir()) / "registry").c_str(), 1);
    ASSERT_TRUE(platform::browser::initToolkit());

    const fs::path folder = fs::path(desktop.scratchDir()) / "app" / "";
    fs::create_directories(folder / "SKINS");
    fs::create_directories(folder / "web");
    auto write = [](const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; };
    write(folder / "web" / "index.htm", "<html><body>skin</body></html>");
    write(folder / "config.ini",
          "[URL]\nPATH=.\\web\\\nPAGE=index.htm\n[FORM]\nMAXICON=1\nMINICON=1\nSHOWINTASK=1\nWIDTH=600\n"
          "HEIGHT=400\nSKIN=Red.CSS\n");
    write(folder / "SKINS" / "red.css", "statusbar { background-color: #ff0000; background-image: none; }");
    write(folder / "SKINS" / "blue.css", "statusbar { background-color: #0000ff; background-image: none; }");
    write(folder / "SKINS" / "broken.skn", "SKN\x01 not a stylesheet");

    platform::GlibEventLoop loop;
    {
        HostSession session(loop, folder, ReadConfig(folder));
        // The colour once it is `colour`, or what it is after the time allowed.
        auto colourBecomes = [&](uint32_t colour, int64_t allowedMs = 5000) {
            const int64_t end = loop.now() + allowedMs;
            loop.waitPumping([&] { return StatusLineColour() == colour || loop.now() > end; }, 20);
            return StatusLineColour();
        };
        session.app().Start();
        EXPECT_EQ(colourBecomes(0xff0000), 0xff0000u) << "the skin of config.ini, its name in another letter case";

        EXPECT_TRUE(session.app().setFormSkin("blue.css"));
        EXPECT_EQ(colourBecomes(0x0000ff), 0x0000ffu) << "SetFormSkin";

        EXPECT_TRUE(session.app().setFormSkin("broken.skn"));
        EXPECT_EQ(colourBecomes(0x1, 1000), 0x0000ffu) << "a file that is no stylesheet keeps the skin";

        EXPECT_TRUE(session.app().setFormSkin(""));
        uint32_t plain = colourBecomes(0x1, 1000);
        EXPECT_NE(plain, 0x0000ffu) << "no skin";
        EXPECT_NE(plain, 0u);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace
}  // namespace halvane
