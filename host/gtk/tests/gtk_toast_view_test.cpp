// The toast on a real X server: it slides in at its place, shows the gradient and the
// message, answers a click and leaves. A PNG of the shown toast is kept for a person.
#include "host/gtk/gtk_toast_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "host/notifier/notifier.h"
#include "host/gtk/pango_text_measurer.h"

#include <pango/pangocairo.h>
#include "platform/eventloop/glib_event_loop.h"
#include "platform/testdesktop/desktop_session.h"
#include "platform/ui/doubles/fixed_screen_queries.h"
#include "platform/ui/doubles/recording_shell_open.h"

namespace halvane {
namespace {

// GTK and the virtual display are set up once for the whole suite, while each test gets its own
// loop, screen, measurer and shell recorder.
class GtkToastTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        xvfb_ = std::make_unique<platform::testing::DesktopSession>(1024, 768);
        // Core pointer events, so that simulated clicks (sent to the window) arrive.
        g_setenv("GDK_CORE_DEVICE_EVENTS", "1", TRUE);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
    // The display session ends only after every test in the suite has run.
    static void TearDownTestSuite() { xvfb_.reset(); }

    // The popups get this fixture's loop, screen, measurer and shell, plus the GTK toast view
    // factory.
    PopupEnvironment env() { return {loop, screen, measurer, shell, GtkToastView::Factory()}; }

    // Runs the loop until done() or ms have passed; answers done().
    bool runFor(int64_t ms, const std::function<bool()>& done) {
        // The deadline is taken from the loop's own clock.
        const int64_t until = loop.now() + ms;
        platform::LoopTimer tick(loop);  // keeps the wait's clock checks coming
        tick.setInterval(10);
        tick.setOnTimer([] {});
        // It stops when done() holds or the deadline passes. done() is asked again so that a
        // timeout answers false.
        loop.runUntil([&] { return done() || loop.now() >= until; });
        return done();
    }

    // Grabbing from the root window captures what the screen really shows at r, after flushing
    // pending requests.
    GdkPixbuf* grab(const platform::ui::ScreenRect& r) {
        gdk_display_sync(gdk_display_get_default());
        return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.left, r.top, r.width, r.height);
    }

    static std::unique_ptr<platform::testing::DesktopSession> xvfb_;
    platform::GlibEventLoop loop;
    platform::ui::FixedScreenQueries screen;  // a 40-pixel task bar at the bottom
    PangoTextMeasurer measurer;
    platform::ui::RecordingShellOpen shell;
};

// This defines the static member shared by the suite.
std::unique_ptr<platform::testing::DesktopSession> GtkToastTest::xvfb_;

struct Pixel {
    int r, g, b;
};

Pixel At(GdkPixbuf* pb, int x, int y) {
    // Indexing by rowstride and channel count works for pixbufs with or without alpha. Nothing
    // checks bounds, so callers stay inside the image.
    const guchar* p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * gdk_pixbuf_get_n_channels(pb);
    return {p[0], p[1], p[2]};
}

TEST_F(GtkToastTest, SlidesInShowsItsPictureAndSlidesOut) {
    Notifier notifier(env());
    ASSERT_EQ(notifier.ShowNotifier("来电提醒", "张三 13800000000 正在呼叫您", "点击此处关闭", 2, 0, 0), 1);
    TfrmPopUp& toast = *notifier.LastNotifier()->toasts()[0];

    // Waits up to three seconds for the slide-in to finish.
    ASSERT_TRUE(runFor(3000, [&] { return toast.phase() == ToastPhase::Shown; }));
    runFor(150, [] { return false; });  // let the server map and paint it

    GdkWindow* window = nullptr;
    // g_list_delete_link frees each node as the loop passes it, which frees the list. The last
    // visible toplevel found is the one kept.
    for (GList* l = gtk_window_list_toplevels(); l; l = g_list_delete_link(l, l)) {
        if (gtk_widget_get_visible(GTK_WIDGET(l->data))) window = gtk_widget_get_window(GTK_WIDGET(l->data));
    }
    ASSERT_NE(window, nullptr);
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    // The toast is expected as a 200 by 120 window near the bottom-right corner of the 1024 by 768
    // screen, above the 40-pixel task bar.
    EXPECT_EQ(x, 823);
    EXPECT_EQ(y, 606);
    EXPECT_EQ(gdk_window_get_width(window), 200);
    EXPECT_EQ(gdk_window_get_height(window), 120);

    // The toast's rect is grabbed from the screen, so shot's (0, 0) is the toast's top-left
    // corner.
    GdkPixbuf* shot = grab(toast.rect());
    ASSERT_NE(shot, nullptr);
    const std::filesystem::path dir = HALVANE_SNAPSHOT_DIR;
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(gdk_pixbuf_save(shot, (dir / "toast.png").c_str(), "png", nullptr, nullptr));
    // Near the top the gradient must show (153, 204, 255).
    const Pixel top = At(shot, 2, 2);
    EXPECT_EQ(top.r, 153);
    EXPECT_EQ(top.g, 204);
    EXPECT_EQ(top.b, 255);
    // This pixel is on the left edge, halfway down the 120-pixel height.
    const Pixel edge = At(shot, 0, 60);
    EXPECT_EQ(edge.r, 128);
    // The message is drawn: some dark pixels inside its label.
    int dark = 0;
    const platform::ui::ScreenRect label = toast.labelRect();
    for (int yy = label.top; yy < label.top + label.height; ++yy) {
        // A pixel whose red channel is below 100 counts as dark; more than 50 such pixels inside
        // the label area means the message was drawn.
        for (int xx = label.left; xx < label.left + label.width; ++xx) dark += At(shot, xx, yy).r < 100;
    }
    EXPECT_GT(dark, 50);
    g_object_unref(shot);

    // The toast leaves on its own within four seconds, without a click. Afterwards its window must
    // no longer be both visible and viewable.
    ASSERT_TRUE(runFor(4000, [&] { return notifier.liveCount() == 0; }));
    EXPECT_FALSE(gdk_window_is_visible(window) && gdk_window_is_viewable(window));
}

TEST_F(GtkToastTest, AClickOnTheBackgroundClosesAToastThatWouldStay) {
    Notifier notifier(env());
    notifier.ShowNotifier("a", "b", "c", 0, 0, 0);
    TfrmPopUp& toast = *notifier.LastNotifier()->toasts()[0];
    ASSERT_TRUE(runFor(3000, [&] { return toast.phase() == ToastPhase::Shown; }));
    runFor(100, [] { return false; });

    GtkWidget* widget = nullptr;
    for (GList* l = gtk_window_list_toplevels(); l; l = g_list_delete_link(l, l)) {
        if (gtk_widget_get_visible(GTK_WIDGET(l->data))) widget = GTK_WIDGET(l->data);
    }
    ASSERT_NE(widget, nullptr);
    GdkWindow* window = gtk_widget_get_window(widget);
    // The click uses button 3 at (190, 110), inside the 200 by 120 window near its bottom-right
    // corner. Both a press and a release are sent.
    ASSERT_TRUE(gdk_test_simulate_button(window, 190, 110, 3, GdkModifierType(0), GDK_BUTTON_PRESS));
    ASSERT_TRUE(gdk_test_simulate_button(window, 190, 110, 3, GdkModifierType(0), GDK_BUTTON_RELEASE));
    EXPECT_TRUE(runFor(2000, [&] { return notifier.liveCount() == 0; }));
}

TEST_F(GtkToastTest, AHugeMessageShowsTheLinesThatFitAsPangoBreaksThem) {
    std::string text;
    // Builds more than 48000 bytes of text, with every seventh piece a carriage return, so the
    // text holds many lines.
    for (int i = 0; text.size() < 48000; ++i) text += (i % 7 == 6) ? "\r" : "客户张三来电 13800000000 office ";
    const PopupFont font;
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(context, 96.0);
    // The same lines as a layout of the whole text gives.
    PangoLayout* layout = NewToastLayout(context, text, font, 185, Alignment::Left);
    const FittingText whole = FitLines(layout, 120);
    g_object_unref(layout);
    g_object_unref(context);
    const FittingText fit = measurer.fit(text, font, 185, 120);
    EXPECT_EQ(fit, whole);
    EXPECT_GT(fit.height, 0);
    EXPECT_LE(fit.height, 120);
    // Fitting only the bytes that were kept must give the same result, so the cut falls where
    // re-measuring the prefix keeps every line.
    EXPECT_EQ(measurer.fit(text.substr(0, fit.bytes), font, 185, 120), fit) << "the shown lines fit whole";

    Notifier notifier(env());
    notifier.ShowNotifier(text, "", "", 0, 0, 0);
    TfrmPopUp& toast = *notifier.LastNotifier()->toasts()[0];
    // The toast must show exactly the fitted prefix, with its label inside the 120-pixel height.
    EXPECT_EQ(toast.shownText(), text.substr(0, fit.bytes));
    EXPECT_GE(toast.labelRect().top, 0);
    EXPECT_LE(toast.labelRect().top + toast.labelRect().height, 120);
    ASSERT_TRUE(runFor(3000, [&] { return toast.phase() == ToastPhase::Shown; }));
}

TEST_F(GtkToastTest, ARunOfZeroWidthCharactersLongerThanALetterCarriesEndsTheShownText) {
    // Repeats s n times.
    const auto times = [](std::string_view s, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string acute = "\xCC\x81", zeroWidthSpace = "\xE2\x80\x8B";
    const struct {
        const char* name;
        std::string text, shown;
    } cases[] = {
        // Each would lay out and draw two thousand characters for what shows as one smudge.
        {"marks on a letter", "a" + times(acute, 300000) + "\r\rB", "a" + times(acute, 30)},
        {"zero-width spaces", "ok " + times(zeroWidthSpace, 300000), "ok " + times(zeroWidthSpace, 30)},
        {"as many marks as a letter carries", "e" + times(acute, 30) + " x", "e" + times(acute, 30) + " x"},
    };
    const PopupFont font;
    for (const auto& c : cases) {
        // Checks that shown is a prefix of text, so that comparing byte counts is meaningful.
        ASSERT_EQ(c.text.substr(0, c.shown.size()), c.shown);
        EXPECT_EQ(measurer.fit(c.text, font, 185, 120).bytes, c.shown.size()) << c.name;
    }
}

}  // namespace
}  // namespace halvane
