// The control's GTK widget as a container that hosts widgets gets it: made once, events
// from it reach the sink, and a sink may release the control from inside them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "audioplayer/com/control_loop.h"
#include "audioplayer/com/quarn_audio_play_class.h"
#include "audioplayer/com/tests/recording_sink.h"
#include "audioplayer/control/tests/fake_audio_engine.h"
#include "platform/testdesktop/desktop_session.h"
#include "platform/eventloop/fake_event_loop.h"

namespace sonelle {
namespace {

using com::ComPtr;

class SonelleWidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = std::make_unique<platform::testing::DesktopSession>();
        gtkReady_ = gtk_init_check(nullptr, nullptr);
    }
    static void TearDownTestSuite() { display_.reset(); }
    void SetUp() override {
        if (!gtkReady_) GTEST_SKIP() << "no X display could be started";
    }

    static void click(GtkWidget* widget, double x, double y) {
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
            event->button.button = GDK_BUTTON_PRIMARY;
            event->button.x = x;
            event->button.y = y;
            gdk_event_set_device(event,
                                 gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
            gtk_widget_event(widget, event);
            gdk_event_free(event);
        }
    }

    // A sink advised on the control's events.
    static ComPtr<testing::RecordingSink> adviseSink(QuarnAudioPlay& control) {
        auto sink = testing::RecordingSink::create();
        ComPtr<com::IConnectionPoint> point;
        control.FindConnectionPoint(DIID_IQuarnAudioPlayEvents, point.put());
        uint32_t cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<com::IDispatch*>(sink.get()), &cookie), com::S_OK);
        return sink;
    }

    // A shown top-level window holding `widget`; the caller destroys and unrefs it.
    static GtkWidget* showInWindow(GtkWidget* widget) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(window);
        gtk_container_add(GTK_CONTAINER(window), widget);
        gtk_widget_show_all(window);
        return window;
    }

    static std::unique_ptr<platform::testing::DesktopSession> display_;
    static bool gtkReady_;
    audioplayer::testing::FakeAudioEngine engine_;
    platform::FakeEventLoop loop_;
};

std::unique_ptr<platform::testing::DesktopSession> SonelleWidgetTest::display_;
bool SonelleWidgetTest::gtkReady_ = false;

TEST_F(SonelleWidgetTest, WidgetIsMadeOnceAndASinkMayReleaseTheControlFromItsEvents) {
    ComPtr<QuarnAudioPlay> control = QuarnAudioPlay::create(engine_, loop_);
    auto sink = adviseSink(*control);

    GtkWidget* widget = nullptr;
    GtkWidget* again = nullptr;
    ASSERT_EQ(control->GetWidget(&widget), com::S_OK);
    ASSERT_EQ(control->GetWidget(&again), com::S_OK);
    EXPECT_EQ(widget, again);
    GtkWidget* window = showInWindow(widget);
    ASSERT_TRUE(gtk_widget_get_realized(widget));

    sink->onEvent = [&](com::DISPID id, com::DISPPARAMS*) {
        if (id == kOnClick) control.reset();
    };
    click(widget, 180, 238);  // the form's own surface
    EXPECT_EQ(sink->ids(), (std::vector<com::DISPID>{kOnCreate, kOnClick}));
    // The widget's signal handler is still on the stack: the control goes on the next pass.
    loop_.advance(1);
    EXPECT_EQ(sink->ids().back(), kOnDestroy);
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), nullptr);
    gtk_widget_destroy(window);
    g_object_unref(window);
}

// As above on the loop the library makes for its controls, which only the controls hold:
// the pass that lets go of the last control also lets go of the loop running that pass.
TEST_F(SonelleWidgetTest, ReleaseFromAWidgetEventOnTheLibrarysOwnLoop) {
    for (int round = 0; round < 2; ++round) {
        std::shared_ptr<platform::EventLoop> shared = SharedControlLoop();
        ASSERT_TRUE(shared);
        platform::EventLoop& library = *shared;
        ComPtr<QuarnAudioPlay> control = QuarnAudioPlay::create(engine_, library, std::move(shared));
        auto sink = adviseSink(*control);
        GtkWidget* widget = nullptr;
        ASSERT_EQ(control->GetWidget(&widget), com::S_OK);
        GtkWidget* window = showInWindow(widget);

        sink->onEvent = [&](com::DISPID id, com::DISPPARAMS*) {
            if (id == kOnClick) control.reset();
        };
        click(widget, 180, 238);
        for (int i = 0; i < 20 && sink->ids().back() != kOnDestroy; ++i) g_main_context_iteration(nullptr, FALSE);
        EXPECT_EQ(sink->ids().back(), kOnDestroy);
        for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
        gtk_widget_destroy(window);
        g_object_unref(window);
    }
}

}  // namespace
}  // namespace sonelle
