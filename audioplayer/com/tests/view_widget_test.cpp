// The control's GTK widget as a container that hosts widgets gets it: made once, real
// input from the X server raises the form's events as the desktop gives them and passes the
// control's own checks, and a sink may release the control from inside them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "audioplayer/com/control_loop.h"
#include "audioplayer/com/quarn_audio_play_class.h"
#include "audioplayer/com/tests/recording_sink.h"
#include "audioplayer/control/tests/fake_audio_engine.h"
#include "platform/eventloop/fake_event_loop.h"
#include "platform/testdesktop/desktop_session.h"
#include "platform/testdesktop/real_click.h"
#include "platform/testdesktop/synthetic_key.h"

namespace sonelle {
namespace {

using com::ComPtr;

class SonelleWidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GTK's own input method, so that typing a Chinese character needs no input server.
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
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

    // Runs the toolkit until `done`, for at most 30 s: on a loaded machine the X server and
    // the toolkit may be slow, but a right answer comes long before that.
    template <class Done>
    static bool pumpUntil(Done done) {
        const gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
        while (!done() && g_get_monotonic_time() < end)
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        return done();
    }

    // The screen point of (x, y) of `widget`.
    static std::pair<int, int> onScreen(GtkWidget* widget, int x, int y) {
        GtkWidget* top = gtk_widget_get_toplevel(widget);
        int inTop = 0, topY = 0, originX = 0, originY = 0;
        gtk_widget_translate_coordinates(widget, top, x, y, &inTop, &topY);
        gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
        return {originX + inTop, originY + topY};
    }

    // A real click, through the X server, at (x, y) of `widget`; twice for a double click.
    static void clickAt(GtkWidget* widget, int x, int y, int times = 1) {
        const auto [screenX, screenY] = onScreen(widget, x, y);
        platform::testing::ClickAt(screenX, screenY, 1, times);
    }

    static size_t count(const testing::RecordingSink& sink, com::DISPID id) {
        const std::vector<com::DISPID> ids = sink.ids();
        return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
    }

    // The events heard, leaving out the paints that every redraw raises.
    static std::vector<com::DISPID> withoutPaints(const testing::RecordingSink& sink) {
        std::vector<com::DISPID> ids = sink.ids();
        ids.erase(std::remove(ids.begin(), ids.end(), kOnPaint), ids.end());
        return ids;
    }

    // The control's widget in an active window beside a button that has the focus first and
    // that a click can take the focus back to: X events are handled in order, so once that click is seen, every earlier
    // one has been too.
    struct Scene {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget* button = gtk_button_new_with_label("next");
        int buttonClicks = 0;

        explicit Scene(GtkWidget* control) {
            g_object_ref_sink(window);
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            gtk_container_add(GTK_CONTAINER(box), control);
            gtk_container_add(GTK_CONTAINER(box), button);
            gtk_container_add(GTK_CONTAINER(window), box);
            g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer clicks) {
                                 ++*static_cast<int*>(clicks);
                             }), &buttonClicks);
            gtk_widget_show_all(window);
            // The button has the focus when the window comes up, so the form starts inactive.
            gtk_window_set_focus(GTK_WINDOW(window), button);
            gtk_window_present(GTK_WINDOW(window));
        }
        ~Scene() {
            gtk_widget_destroy(window);
            g_object_unref(window);
        }
        bool active() const { return gtk_window_is_active(GTK_WINDOW(window)); }
        // Clicks the button and waits until the toolkit has handled it.
        bool clickButton() {
            const int before = buttonClicks;
            platform::testing::ClickWidget(button);
            return pumpUntil([&] { return buttonClicks > before; });
        }
    };

    // A control with a sink on its events, and its widget.
    void embed() {
        control_ = QuarnAudioPlay::create(engine_, loop_);
        sink_ = adviseSink(*control_);
        ASSERT_EQ(control_->GetWidget(&widget_), com::S_OK);
    }
    void TearDown() override {
        control_.reset();
        loop_.advance(1);  // the widget's holds on the control end
    }

    static std::unique_ptr<platform::testing::DesktopSession> display_;
    static bool gtkReady_;
    audioplayer::testing::FakeAudioEngine engine_;
    platform::FakeEventLoop loop_;
    ComPtr<QuarnAudioPlay> control_;
    ComPtr<testing::RecordingSink> sink_;
    GtkWidget* widget_ = nullptr;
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

// Drawing the whole widget is the form's paint; a press on the form's own surface takes the
// focus, activating the form before its click; a double click is one click and one double
// click; a click elsewhere deactivates the form.
TEST_F(SonelleWidgetTest, RealInputRaisesTheFormsEventsAsTheDesktopGivesThem) {
    embed();
    {
        Scene scene(widget_);
        ASSERT_TRUE(pumpUntil([&] { return scene.active() && count(*sink_, kOnPaint) > 0; }));
        EXPECT_EQ(withoutPaints(*sink_), (std::vector<com::DISPID>{kOnCreate}));

        sink_->events.clear();
        clickAt(widget_, 180, 238);  // right of the picture, below the sliders
        ASSERT_TRUE(pumpUntil([&] { return count(*sink_, kOnClick) == 1; }));
        EXPECT_EQ(withoutPaints(*sink_), (std::vector<com::DISPID>{kOnActivate, kOnClick}));

        // Far from the first click, so that the two are not taken for a double click.
        sink_->events.clear();
        clickAt(widget_, 180, 20, 2);
        ASSERT_TRUE(scene.clickButton());
        EXPECT_EQ(withoutPaints(*sink_), (std::vector<com::DISPID>{kOnClick, kOnDblClick, kOnDeactivate}));
    }
}

// Enabled = False keeps the widget's input from the form: a click on the volume slider's
// groove neither moves it nor activates the form, until the control is enabled again.
TEST_F(SonelleWidgetTest, ADisabledControlTakesNoInputThroughItsWidget) {
    embed();
    {
        Scene scene(widget_);
        ASSERT_TRUE(pumpUntil([&] { return scene.active(); }));
        ASSERT_EQ(control_->put_Enabled(com::VARIANT_FALSE), com::S_OK);
        clickAt(widget_, 33, 195);  // the volume groove's left end
        ASSERT_TRUE(scene.clickButton());
        int32_t volume = 0;
        control_->get_AudioVolume(&volume);
        EXPECT_EQ(volume, 50);
        EXPECT_EQ(count(*sink_, kOnActivate), 0u);

        ASSERT_EQ(control_->put_Enabled(com::VARIANT_TRUE), com::S_OK);
        clickAt(widget_, 33, 195);
        ASSERT_TRUE(scene.clickButton());
        control_->get_AudioVolume(&volume);
        EXPECT_EQ(volume, 0);
        EXPECT_EQ(count(*sink_, kOnActivate), 1u);
    }
}

// A control that stops taking input while its volume slider is pressed (the sink disables or
// hides it as the press activates it) never hears that press's release: once it takes input
// again, the pointer passing over the slider with no button held moves nothing.
TEST_F(SonelleWidgetTest, APressWhoseReleaseTheControlRefusedEndsThere) {
    embed();
    Scene scene(widget_);
    ASSERT_TRUE(pumpUntil([&] { return scene.active(); }));
    for (auto put : {&QuarnAudioPlay::put_Enabled, &QuarnAudioPlay::put_Visible}) {
        ASSERT_EQ(control_->put_AudioVolume(50), com::S_OK);
        sink_->onEvent = [&](com::DISPID id, com::DISPPARAMS*) {
            if (id == kOnActivate) (control_.get()->*put)(com::VARIANT_FALSE);
        };
        clickAt(widget_, 33, 195);  // the volume groove's left end
        ASSERT_TRUE(scene.clickButton());
        sink_->onEvent = nullptr;
        ASSERT_EQ((control_.get()->*put)(com::VARIANT_TRUE), com::S_OK);
        const auto [x, y] = onScreen(widget_, 120, 195);
        platform::testing::MovePointerTo(x, y);
        ASSERT_TRUE(scene.clickButton());
        int32_t volume = -1;
        control_->get_AudioVolume(&volume);
        EXPECT_EQ(volume, 0);
    }
}

// A Chinese character typed through the input method (here GTK's own) reaches the sink's
// OnKeyPress as its 16-bit value; plain and composed keys too.
TEST_F(SonelleWidgetTest, CharactersFromTheInputMethodReachOnKeyPress) {
    embed();
    std::vector<int16_t> seen;
    sink_->onEvent = [&](com::DISPID id, com::DISPPARAMS* params) {
        if (id == kOnKeyPress) seen.push_back(*params->rgvarg[0].piVal);
    };
    ASSERT_EQ(control_->put_KeyPreview(com::VARIANT_TRUE), com::S_OK);
    {
        Scene scene(widget_);
        gtk_widget_grab_focus(widget_);
        platform::testing::SendKey(widget_, GDK_KEY_a);
        platform::testing::SendKey(widget_, gdk_unicode_to_keyval(0x4E2D));
        // A composed character: the dead key starts it, the letter ends it.
        platform::testing::SendKey(widget_, GDK_KEY_dead_macron);
        platform::testing::SendKey(widget_, GDK_KEY_a);
        platform::testing::SendKey(widget_, GDK_KEY_space);
        EXPECT_EQ(seen, (std::vector<int16_t>{'a', 0x4E2D, 0x0101, ' '}));
    }
}

}  // namespace
}  // namespace sonelle
