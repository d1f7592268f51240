// The tray icon on a real X server with a small tray of the test's own (the system tray
// protocol: a selection owner that embeds the icons asking to dock). The icon docks and
// shows or hides as the model says, flashes through its frames while the model animates
// and rests afterwards, tells a left press from a double click, and its right-click menu
// opens with its three items, one of which the test chooses.
#include "host/gtk/gtk_tray.h"

#include <gtest/gtest.h>
// After the test framework: the X headers define macros such as None.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/testdesktop/desktop_session.h"
#include "platform/testdesktop/real_click.h"

namespace halvane {
namespace {

constexpr long kRequestDock = 0;

Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

bool Until(const std::function<bool()>& done, int timeoutMs = 3000) {
    for (gint64 end = g_get_monotonic_time() + timeoutMs * 1000; g_get_monotonic_time() < end;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (done()) return true;
        g_usleep(10000);
    }
    return done();
}

void Pump(int ms) {
    Until([] { return false; }, ms);
}

// The tray, as a panel would be: a plain X window that owns the screen's tray selection,
// takes in the icon asking to dock (the embedding protocol: reparent, notify, and
// map the icon while it says it is mapped). Icons made after it find it by the selection.
class TestTray {
public:
    static constexpr int kX = 10, kY = 10, kSize = 32;

    TestTray() {
        Display* display = XDisplay();
        window_ = XCreateSimpleWindow(display, XDefaultRootWindow(display), kX, kY, kSize, kSize, 0, 0, 0);
        XMapWindow(display, window_);
        const std::string selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(display));
        opcode_ = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
        xembed_ = XInternAtom(display, "_XEMBED", False);
        xembedInfo_ = XInternAtom(display, "_XEMBED_INFO", False);
        // The dock request comes to a window GDK does not know, so the filter sees all events.
        gdk_window_add_filter(nullptr, &TestTray::filter, this);
        XSetSelectionOwner(display, XInternAtom(display, selectionName.c_str(), False), window_, CurrentTime);
        XSync(display, False);
        watch_ = g_timeout_add(20, &TestTray::followMapped, this);
    }
    ~TestTray() {
        g_source_remove(watch_);
        gdk_window_remove_filter(nullptr, &TestTray::filter, this);
        XDestroyWindow(XDisplay(), window_);
        XSync(XDisplay(), False);
    }

    bool iconViewable() const {
        if (!icon_) return false;
        GdkDisplay* display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(display);
        XWindowAttributes attributes;
        bool known = XGetWindowAttributes(XDisplay(), icon_, &attributes);
        gdk_x11_display_error_trap_pop_ignored(display);
        return known && attributes.map_state == IsViewable;
    }
    // What the tray shows now.
    std::string picture() const {
        gdk_display_sync(gdk_display_get_default());
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), kX, kY, kSize, kSize);
        if (!shot) return {};
        std::string bytes(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(shot)), gdk_pixbuf_get_byte_length(shot));
        g_object_unref(shot);
        return bytes;
    }
    void click(int button, int times = 1) const {
        platform::testing::ClickAt(kX + kSize / 2, kY + kSize / 2, button, times);
    }

private:
    static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
        auto* self = static_cast<TestTray*>(data);
        auto* event = static_cast<XEvent*>(xevent);
        if (event->type != ClientMessage || event->xclient.window != self->window_ ||
            event->xclient.message_type != self->opcode_ || event->xclient.data.l[1] != kRequestDock)
            return GDK_FILTER_CONTINUE;
        self->dock(static_cast<Window>(event->xclient.data.l[2]));
        return GDK_FILTER_REMOVE;
    }

    // An icon that docks again has made a new window; the old one is gone.
    void dock(Window icon) {
        icon_ = icon;
        Display* display = XDisplay();
        GdkDisplay* gdk = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk);
        XReparentWindow(display, icon_, window_, 0, 0);
        XResizeWindow(display, icon_, kSize, kSize);
        XEvent notify{};
        notify.xclient.type = ClientMessage;
        notify.xclient.window = icon_;
        notify.xclient.message_type = xembed_;
        notify.xclient.format = 32;
        notify.xclient.data.l[0] = CurrentTime;
        notify.xclient.data.l[1] = 0;  // embedded notify
        notify.xclient.data.l[3] = static_cast<long>(window_);
        XSendEvent(display, icon_, False, NoEventMask, &notify);
        XSync(display, False);
        gdk_x11_display_error_trap_pop_ignored(gdk);
    }

    static gboolean followMapped(gpointer data) {
        auto* self = static_cast<TestTray*>(data);
        if (!self->icon_) return G_SOURCE_CONTINUE;
        Display* display = XDisplay();
        GdkDisplay* gdk = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        bool mapped = false;
        if (XGetWindowProperty(display, self->icon_, self->xembedInfo_, 0, 2, False, self->xembedInfo_, &type,
                               &format, &count, &after, &value) == Success &&
            value && count == 2)
            mapped = (reinterpret_cast<long*>(value)[1] & 1) != 0;
        if (value) XFree(value);
        if (mapped != self->iconViewable()) {
            if (mapped)
                XMapWindow(display, self->icon_);
            else
                XUnmapWindow(display, self->icon_);
        }
        XSync(display, False);
        gdk_x11_display_error_trap_pop_ignored(gdk);
        return G_SOURCE_CONTINUE;
    }

    Window window_ = 0;
    Window icon_ = 0;
    Atom opcode_ = 0, xembed_ = 0, xembedInfo_ = 0;
    guint watch_ = 0;
};

GtkMenu* OpenMenu() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkMenu* menu = nullptr;
    for (GList* l = toplevels; l; l = l->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) menu = GTK_MENU(child);
    }
    g_list_free(toplevels);
    return menu;
}

class GtkTrayDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        host = std::make_unique<TestTray>();
        tray = std::make_unique<GtkTray>();
        tray->setHandlers({[this] { calls.push_back("leftDown"); }, [this] { calls.push_back("doubleClick"); },
                           [this] { calls.push_back("max"); }, [this] { calls.push_back("min"); },
                           [this] { calls.push_back("exit"); }});
        TrayModel model;
        model.visible = true;
        model.hint = "Halvane";
        tray->show(model);
        ASSERT_TRUE(Until([&] { return host->iconViewable(); })) << "the icon never docked";
        ASSERT_TRUE(Until([&] { return !host->picture().empty(); }));
    }
    void TearDown() override {
        tray.reset();
        host.reset();
    }

    platform::testing::DesktopSession desktop{800, 600};
    std::unique_ptr<TestTray> host;
    std::unique_ptr<GtkTray> tray;
    std::vector<std::string> calls;
};

TEST_F(GtkTrayDesktop, ShowsAndHidesAsTheModelSays) {
    TrayModel model;
    model.hint = "Halvane";
    struct Row {
        const char* what;
        bool visible, shownForHiddenApp, viewable;
    } rows[] = {
        {"hidden", false, false, false},
        {"kept for a program hidden in the tray", false, true, true},
        {"hidden again", false, false, false},
        {"shown", true, false, true},
    };
    for (const Row& row : rows) {
        model.visible = row.visible;
        model.shownForHiddenApp = row.shownForHiddenApp;
        tray->show(model);
        EXPECT_TRUE(Until([&] { return host->iconViewable() == row.viewable; })) << row.what;
    }
}

TEST_F(GtkTrayDesktop, FlashesThroughItsFramesWhileAnimatingAndRestsAfterwards) {
    Pump(300);
    const std::string rest = host->picture();
    TrayModel model;
    model.visible = true;
    model.animating = true;
    tray->show(model);
    // Four frame intervals: both frames come up, and the picture changes every interval.
    std::vector<std::string> seen;
    for (gint64 end = g_get_monotonic_time() + 4 * TrayModel::kAnimationInterval * 1000;
         g_get_monotonic_time() < end;) {
        Pump(50);
        std::string now = host->picture();
        if (seen.empty() || seen.back() != now) seen.push_back(now);
    }
    std::set<std::string> frames(seen.begin(), seen.end());
    EXPECT_EQ(frames.size(), 2u) << "two frames";
    EXPECT_GE(seen.size(), 3u) << "the frames alternate";

    model.animating = false;
    tray->show(model);
    EXPECT_TRUE(Until([&] { return host->picture() == rest; })) << "back to the icon at rest";
    Pump(2 * TrayModel::kAnimationInterval);
    EXPECT_EQ(host->picture(), rest) << "and it stays";
}

TEST_F(GtkTrayDesktop, TellsALeftPressFromADoubleClick) {
    host->click(1);
    ASSERT_TRUE(Until([&] { return calls.size() == 1; }));
    Pump(600);  // past the double-click time
    host->click(1, 2);
    ASSERT_TRUE(Until([&] { return calls.size() == 3; }));
    Pump(200);
    EXPECT_EQ(calls, (std::vector<std::string>{"leftDown", "leftDown", "doubleClick"}));
}

TEST_F(GtkTrayDesktop, ARightClickOpensTheMenuAndAnItemIsChosen) {
    host->click(3);
    GtkMenu* menu = nullptr;
    ASSERT_TRUE(Until([&] { return (menu = OpenMenu()) != nullptr; })) << "the menu did not open";
    std::vector<std::string> labels;
    std::vector<GtkWidget*> items;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = children; l; l = l->next) {
        items.push_back(GTK_WIDGET(l->data));
        labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    }
    g_list_free(children);
    EXPECT_EQ(labels, (std::vector<std::string>{"最大化", "最小化", "退  出"}));
    EXPECT_TRUE(calls.empty());

    Pump(300);
    platform::testing::ClickWidget(items.at(1));
    ASSERT_TRUE(Until([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"min"}));
    EXPECT_TRUE(Until([] { return OpenMenu() == nullptr; })) << "the menu closed";
}

}  // namespace
}  // namespace halvane
