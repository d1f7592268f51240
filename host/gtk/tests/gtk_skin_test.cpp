// The skin on a real X server: a stylesheet changes what a window is drawn with, a file
// that cannot be used leaves the skin in use, the empty name takes the skin off, and
// the demo's skin is a stylesheet the toolkit accepts.
#include "host/gtk/gtk_skin.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testdesktop/desktop_session.h"

namespace halvane {
namespace {

// Flushes drawing to the server, then reads the one pixel at (20, 20) and packs it as 0xRRGGBB. It
// answers 0 if the grab fails.
uint32_t PixelOf(GtkWidget* window) {
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 20, 20, 1, 1);
    if (!shot) return 0;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    // The channels come as red, green, blue, so (255, 0, 0) packs to 0xff0000.
    uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    g_object_unref(shot);
    return rgb;
}

// The window's colour once it has been drawn again, or what it stays at.
uint32_t SettledPixel(GtkWidget* window, uint32_t awaited) {
    // It queues a redraw, then polls every 20 ms for up to two seconds. It stops early once the
    // pixel equals awaited; otherwise it answers the last value read.
    gtk_widget_queue_draw(window);
    uint32_t rgb = 0;
    for (gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC; g_get_monotonic_time() < end;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        rgb = PixelOf(window);
        if (rgb == awaited) break;
        g_usleep(20000);
    }
    return rgb;
}

TEST(GtkSkin, AStylesheetColoursTheWindowsAndAnUnusableFileKeepsTheSkinInUse) {
    platform::testing::DesktopSession desktop(800, 600);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    const std::filesystem::path dir = std::filesystem::path(desktop.scratchDir()) / "SKINS";
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& text) {
        // Binary mode writes the bytes exactly as given.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    const std::string red = write("red.css", "window { background-color: #ff0000; background-image: none; }");
    const std::string blue = write("blue.css", "window { background-color: #0000ff; background-image: none; }");
    // The block is never closed and it uses an unknown property, so this file cannot be used as a
    // stylesheet.
    const std::string broken = write("broken.css", "window { background-color: #00ff00; colour: red; ");
    // The length 11 is passed explicitly because the literal holds a NUL byte, which would
    // otherwise end the string early.
    const std::string binary = write("office.skn", std::string("SKN\0\x01\x02\xff\xfe{}", 11));
    // This file is never written, so it does not exist.
    const std::string missing = (dir / "none.css").string();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_widget_show(window);
    // No window is expected to be this colour, so the wait runs its full two seconds and the
    // unskinned colour has settled before it is kept.
    const uint32_t plain = SettledPixel(window, 0x1);
    // The plain colour must differ from red, or the first step would prove nothing.
    ASSERT_NE(plain, 0xff0000u);

    GtkSkin skin;
    // Each step holds the file given to use(), the answer expected, the skin current afterwards
    // and the colour the window should settle at.
    struct Step {
        const char* what;
        std::string file;
        bool ok;
        std::string current;
        uint32_t colour;
    } steps[] = {
        {"a stylesheet is applied", red, true, red, 0xff0000},
        {"an invalid stylesheet keeps it", broken, false, red, 0xff0000},
        {"a missing file keeps it", missing, false, red, 0xff0000},
        {"a binary skin file keeps it", binary, false, red, 0xff0000},
        {"another stylesheet replaces it", blue, true, blue, 0x0000ff},
        {"the empty name takes it off", "", true, "", plain},
        {"the first again", red, true, red, 0xff0000},
    };
    // The steps share one GtkSkin and run in order, each relying on the state the previous step
    // left. The three unusable files follow red, so red must survive all of them.
    for (const Step& step : steps) {
        // Failures are labelled with the step's name.
        SCOPED_TRACE(step.what);
        EXPECT_EQ(skin.use(step.file), step.ok);
        EXPECT_EQ(skin.current(), step.current);
        EXPECT_EQ(SettledPixel(window, step.colour), step.colour);
    }
    gtk_widget_destroy(window);
}

// A PNG of a window in the demo skin is kept for a person to look at.
TEST(GtkSkin, TheDemoSkinIsAValidStylesheet) {
    platform::testing::DesktopSession desktop(800, 600);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkSkin skin;
    // The directory comes from a preprocessor macro.
    const std::string file = std::string(HALVANE_DEMO_SKINS) + "/office.css";
    EXPECT_TRUE(skin.use(file));
    EXPECT_EQ(skin.current(), file);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 140);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("办公系统"), TRUE, TRUE, 0);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_pack_start(GTK_BOX(buttons), gtk_button_new_with_label("是"), TRUE, TRUE, 8);
    gtk_box_pack_start(GTK_BOX(buttons), gtk_button_new_with_label("否"), TRUE, TRUE, 8);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    GtkWidget* status = gtk_statusbar_new();
    gtk_statusbar_push(GTK_STATUSBAR(status), 0, "就绪");
    gtk_box_pack_end(GTK_BOX(box), status, FALSE, FALSE, 0);
    gtk_widget_show_all(window);
    // The window must settle at the skin's window colour within two seconds.
    const uint32_t background = SettledPixel(window, 0xeef2f7);
    EXPECT_EQ(background, 0xeef2f7u) << "the skin's window colour";

    GdkWindow* gdk = gtk_widget_get_window(window);
    // The whole window is grabbed and saved under HALVANE_SNAPSHOT_DIR for inspection.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
    ASSERT_NE(shot, nullptr);
    const std::filesystem::path dir = HALVANE_SNAPSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(gdk_pixbuf_save(shot, (dir / "demo_skin.png").c_str(), "png", nullptr, nullptr));
    g_object_unref(shot);
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace halvane
