/*
 * Drives notifiers and toasts on a fake event loop, a fixed 1024 x 768 screen and the 6 x 13
 * measuring double, and checks what each toast's view was shown. Time moves only through
 * loop.advance, so each expected duration is a count of 25 ms timer steps. Queued frees run within
 * an advance, even advance(0).
 */
#include "host/notifier/notifier.h"
#include "host/notifier/popup_form.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/notifier/tests/fixed_text_measurer.h"
#include "platform/eventloop/fake_event_loop.h"
#include "platform/ui/doubles/fixed_screen_queries.h"
#include "platform/ui/doubles/recording_shell_open.h"

namespace halvane {
namespace {

using platform::ui::ScreenRect;

// What each toast's view was shown, in order of the toasts' making. The records outlive
// the toasts, which are freed on the loop pass after they close.
class ViewLog {
public:
    struct Record {
        std::vector<ScreenRect> rects;  // while visible
        ToastPhase phase = ToastPhase::Hidden;
        bool freed = false;
    };

    class View : public ToastView {
    public:
        explicit View(Record& record) : record_(record) {}
        // The view is owned by its toast, so this marks the toast being freed.
        ~View() override { record_.freed = true; }
        void update(const TfrmPopUp& toast) override {
            if (toast.visible()) record_.rects.push_back(toast.rect());
            record_.phase = toast.phase();
        }

    private:
        Record& record_;
    };

    ToastViewFactory factory() {
        return [this](TfrmPopUp&) {
            // Each record lives on the heap so the View's reference stays valid as records grows.
            records.push_back(std::make_unique<Record>());
            return std::make_unique<View>(*records.back());
        };
    }

    std::vector<std::unique_ptr<Record>> records;
};

class NotifierTest : public ::testing::Test {
protected:
    // Each call makes a fresh factory, but all of them write into the same log.
    PopupEnvironment env() { return {loop, screen, measurer, shell, log.factory()}; }

    // Advances in 25 ms steps until done(), answering the time that took.
    int64_t runUntil(const std::function<bool()>& done) {
        const int64_t t0 = loop.now();
        while (!done() && loop.now() - t0 < 100000) loop.advance(25);
        return loop.now() - t0;
    }

    platform::FakeEventLoop loop;
    platform::ui::FixedScreenQueries screen;  // 1024 x 768, work area 1024 x 728
    FixedTextMeasurer measurer;
    platform::ui::RecordingShellOpen shell;
    ViewLog log;
};

TEST_F(NotifierTest, BalloonHintSlidesInStaysAndSlidesOutThenIsFreed) {
    Notifier notifier(env());
    ASSERT_EQ(notifier.ShowNotifier("A", "B", "C", 5, 7, 8), 1);
    TPopUp* popup = notifier.LastNotifier();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->toasts().size(), 1u);
    const TfrmPopUp& toast = *popup->toasts()[0];
    const ViewLog::Record& view = *log.records[0];

    EXPECT_EQ(toast.text(), "A\r\rB\r\rC");
    EXPECT_EQ(toast.title(), "");
    EXPECT_EQ(toast.nType(), 7);
    EXPECT_EQ(toast.nParam(), 8);
    // Bottom edge: 823 = 1024 - 200 - 1, and the full top 606 plus 120 puts the one-pixel strip at
    // 726.
    EXPECT_EQ(toast.rect(), (ScreenRect{823, 726, 200, 1}));
    EXPECT_EQ(toast.titlePosition().x, TfrmPopUp::kTitleLeftWithoutIcon);
    // Five lines of 13 pixels in a label 185 wide: (200-185)/2 = 7.5 and (120-65)/2 = 27.5 round to even.
    EXPECT_EQ(toast.labelRect(), (ScreenRect{8, 28, 185, 65}));

    EXPECT_EQ(runUntil([&] { return view.phase == ToastPhase::Shown; }), 350);  // 13 steps of 9 pixels, the snap
    EXPECT_EQ(toast.rect(), (ScreenRect{823, 606, 200, 120}));
    // Fifteen records: the strip from ArrangeAndShow, then fourteen ticks. The first tick gives
    // height 10 at top 717, and the thirteenth gives height 118 at 609.
    ASSERT_EQ(view.rects.size(), 15u);
    EXPECT_EQ(view.rects[1], (ScreenRect{823, 717, 200, 10}));
    EXPECT_EQ(view.rects[13], (ScreenRect{823, 609, 200, 118}));
    EXPECT_TRUE(toast.exitTimerOn());
    EXPECT_EQ(toast.exitInterval(), 5000u);

    // The 5000 ms time-out after the snap, then one 25 ms slide-out step.
    EXPECT_EQ(runUntil([&] { return view.rects.size() > 15; }), 5025);  // the first step down
    EXPECT_EQ(view.phase, ToastPhase::SlidingOut);
    EXPECT_EQ(runUntil([&] { return view.freed; }), 325);  // 12 more steps, closed and freed on the 14th
    // Thirteen shrinking steps, 111 down to 3. The closing update has visible false and adds no
    // rectangle.
    EXPECT_EQ(view.rects.size(), 15u + 13u);
    EXPECT_EQ(view.rects.back(), (ScreenRect{823, 723, 200, 3}));
    EXPECT_EQ(view.phase, ToastPhase::Closed);
    EXPECT_EQ(notifier.liveCount(), 0u);
    EXPECT_EQ(notifier.LastNotifier(), nullptr);
}

TEST_F(NotifierTest, AMessageLongerThanTheToastShowsItsFirstLines) {
    Notifier notifier(env());
    std::string lines;
    for (int i = 0; i < 50; ++i) lines += "line " + std::to_string(i) + "\r";
    ASSERT_EQ(notifier.ShowNotifier(lines, "B", "C", 5, 0, 0), 1);
    const TfrmPopUp& toast = *notifier.LastNotifier()->toasts()[0];
    EXPECT_EQ(toast.text(), lines + "\r\rB\r\rC");
    // Nine lines of 13 pixels fit in 120: the label stays inside the toast, from the top line on.
    EXPECT_EQ(toast.shownText(), lines.substr(0, lines.find("line 9") - 1));
    // Each "line N" is under 30 characters, so each takes one line. The label is 9 x 13 = 117
    // high, at top RoundHalf(3) = 2.
    EXPECT_EQ(toast.labelRect(), (ScreenRect{8, 2, 185, 117}));
    // A message that fits is shown whole.
    notifier.ShowNotifier("A", "B", "C", 5, 0, 0);
    // A, empty, B, empty and C are five lines, 65 pixels, under 120.
    EXPECT_EQ(notifier.LastNotifier()->toasts()[0]->shownText(), "A\r\rB\r\rC");
}

TEST_F(NotifierTest, EachEdgeHasItsCollapseAndFinalRectangle) {
    struct Case {
        ScreenRect workArea;
        TaskbarEdge edge;
        ScreenRect collapsed;
        ScreenRect shown;
    };
    // Each work area leaves one widest strip. Left, 40 wide, gives left 41 and top 768 - 2 - 120 =
    // 646. Top, 30 high, gives top 32. Right gives left 984 - 200 - 1 = 783, collapsed at 983. A
    // full work area reports no task bar and falls back to Bottom.
    const Case cases[] = {
        {{40, 0, 984, 768}, TaskbarEdge::Left, {41, 646, 1, 120}, {41, 646, 200, 120}},
        {{0, 30, 1024, 738}, TaskbarEdge::Top, {823, 32, 200, 1}, {823, 32, 200, 120}},
        {{0, 0, 984, 768}, TaskbarEdge::Right, {983, 646, 1, 120}, {783, 646, 200, 120}},
        {{0, 0, 1024, 728}, TaskbarEdge::Bottom, {823, 726, 200, 1}, {823, 606, 200, 120}},
        {{0, 0, 1024, 768}, TaskbarEdge::Bottom, {823, 766, 200, 1}, {823, 646, 200, 120}},  // no task bar
    };
    for (const Case& c : cases) {
        // Each case makes a new Notifier, so records.back() is that case's toast.
        screen.area = c.workArea;
        Notifier notifier(env());
        notifier.ShowNotifier("x", "y", "z", 1, 0, 0);
        EXPECT_EQ(notifier.LastNotifier()->toasts()[0]->edge(), c.edge);
        const ViewLog::Record& view = *log.records.back();
        EXPECT_EQ(view.rects.front(), c.collapsed) << static_cast<int>(c.edge);
        runUntil([&] { return view.phase == ToastPhase::Shown; });
        EXPECT_EQ(view.rects.back(), c.shown) << static_cast<int>(c.edge);
        runUntil([&] { return view.freed; });
        EXPECT_EQ(view.phase, ToastPhase::Closed) << static_cast<int>(c.edge);
        EXPECT_EQ(notifier.liveCount(), 0u);
    }
}

TEST_F(NotifierTest, NonPositiveTimeOutStaysUntilClicked) {
    // Each of these times 1000 is zero or less, which leaves the exit timer off.
    for (int32_t timeOut : {0, -1, -2147483647}) {
        Notifier notifier(env());
        notifier.ShowNotifier("a", "b", "c", timeOut, 0, 0);
        TfrmPopUp& toast = *notifier.LastNotifier()->toasts()[0];
        // 400 ms covers the 350 ms slide-in.
        loop.advance(400);
        EXPECT_EQ(toast.phase(), ToastPhase::Shown);
        EXPECT_FALSE(toast.exitTimerOn());
        loop.advance(30LL * 24 * 3600 * 1000);
        EXPECT_EQ(toast.phase(), ToastPhase::Shown) << timeOut;
        toast.mouseRelease(ToastPart::Background, MouseButton::Left);
        EXPECT_EQ(toast.phase(), ToastPhase::Closed);
        // advance(0) runs the queued free of the closed toast.
        loop.advance(0);
        EXPECT_EQ(notifier.liveCount(), 0u);
    }
}

TEST_F(NotifierTest, LongTimeOutDoesNotWrapAround) {
    Notifier notifier(env());
    notifier.ShowNotifier("a", "b", "c", 2147483, 0, 0);  // 2147483000 ms
    TfrmPopUp& toast = *notifier.LastNotifier()->toasts()[0];
    loop.advance(400);
    EXPECT_EQ(toast.exitInterval(), 2147483000u);
    // The slide-in ends at 350, so the time-out fires at 350 + 2147483000. 400 + 2147482000 is 950
    // ms short of that, and the next 1000 ms passes it.
    loop.advance(2147482000);
    EXPECT_EQ(toast.phase(), ToastPhase::Shown);
    loop.advance(1000);
    EXPECT_EQ(toast.phase(), ToastPhase::SlidingOut);
}

TEST_F(NotifierTest, QuickMessagesEachGetTheirOwnNotifierAtTheSamePlace) {
    Notifier notifier(env());
    // Each message gets a new TPopUp whose offset starts at 0, so both toasts share one rectangle.
    notifier.ShowNotifier("1", "", "", 5, 0, 0);
    TPopUp* first = notifier.LastNotifier();
    notifier.ShowNotifier("2", "", "", 5, 0, 0);
    TPopUp* second = notifier.LastNotifier();
    ASSERT_NE(first, second);
    EXPECT_EQ(notifier.liveCount(), 2u);
    loop.advance(400);
    EXPECT_EQ(first->toasts()[0]->rect(), second->toasts()[0]->rect());
    // A right release on the title closes, since only the message filters buttons.
    first->toasts()[0]->mouseRelease(ToastPart::Title, MouseButton::Right);
    loop.advance(0);
    EXPECT_EQ(notifier.liveCount(), 1u);
    // last_ is cleared only when the freed TPopUp is the latest one.
    EXPECT_EQ(notifier.LastNotifier(), second);
}

TEST_F(NotifierTest, CascadedToastsStackUntilThereIsNoRoom) {
    TPopUp popup(env());  // defaults: 148 x 121, cascading, margin 2
    std::vector<int32_t> offsets;
    std::vector<int32_t> tops;
    while (popup.ShowPopUp() == 1) {
        offsets.push_back(popup.toasts().back()->ownOffset());
        tops.push_back(popup.toasts().back()->rect().top);  // the collapsed strip above the previous toast
    }
    // Each step is 121 + 2 = 123. A sixth toast at 615 would need 738 of 728 pixels, so ShowPopUp
    // answers 0. Each collapsed top is 726 minus the offset.
    EXPECT_EQ(offsets, (std::vector<int32_t>{0, 123, 246, 369, 492}));
    EXPECT_EQ(tops, (std::vector<int32_t>{726, 603, 480, 357, 234}));
    EXPECT_EQ(popup.openCount(), 5);
    EXPECT_EQ(popup.toasts().size(), 5u);

    // Once all have closed the stack starts at the bottom again.
    for (TfrmPopUp* t : popup.toasts()) t->mouseRelease(ToastPart::Background, MouseButton::Left);
    // openCount_ is back to 0, so the next ShowPopUp restarts the stack at offset 0.
    loop.advance(0);
    EXPECT_TRUE(popup.toasts().empty());
    ASSERT_EQ(popup.ShowPopUp(), 1);
    EXPECT_EQ(popup.toasts().back()->ownOffset(), 0);
}

TEST_F(NotifierTest, ClicksOnTheToast) {
    TPopUp popup(env());
    // Without hyperlink mode and without cascading, clicks go to OnClick and toasts share one
    // place.
    popup.Options = {PopupOption::AllowScroll};
    std::vector<std::string> senders;
    popup.OnClick = [&](TPopUp&, TfrmPopUp* toast) { senders.push_back(toast ? "toast" : "popup"); };

    // Right button on the message: nothing.
    popup.ShowPopUp();
    TfrmPopUp* t = popup.toasts()[0];
    t->mouseRelease(ToastPart::Message, MouseButton::Right);
    EXPECT_EQ(t->phase(), ToastPhase::SlidingIn);
    EXPECT_TRUE(senders.empty());
    // Right release on the background: closes.
    t->mouseRelease(ToastPart::Background, MouseButton::Right);
    EXPECT_EQ(t->phase(), ToastPhase::Closed);
    EXPECT_EQ(senders, (std::vector<std::string>{"popup"}));
    loop.advance(0);

    // Left click on the message: both handlers, two closes, the count stops at 0.
    senders.clear();
    popup.ShowPopUp();
    t = popup.toasts()[0];
    // messageClick sends the toast and closes it, taking the count from 1 to 0. The release sends
    // the TPopUp and closes again, and the count stays at 0.
    t->messageClick();
    t->mouseRelease(ToastPart::Message, MouseButton::Left);
    EXPECT_EQ(senders, (std::vector<std::string>{"toast", "popup"}));
    EXPECT_EQ(popup.openCount(), 0);
    loop.advance(0);
    EXPECT_TRUE(popup.toasts().empty());

    // With two open, the double close of one lowers the count twice.
    popup.Options = {PopupOption::AllowScroll, PopupOption::CascadePopups};
    popup.ShowPopUp();
    popup.ShowPopUp();
    EXPECT_EQ(popup.openCount(), 2);
    // toasts()[1] is the stacked second toast. Closing it twice takes the count from 2 to 0, and
    // only it is freed.
    popup.toasts()[1]->messageClick();
    popup.toasts()[1]->mouseRelease(ToastPart::Message, MouseButton::Left);
    EXPECT_EQ(popup.openCount(), 0);
    loop.advance(0);
    EXPECT_EQ(popup.toasts().size(), 1u);
}

TEST_F(NotifierTest, HyperlinkModeOpensTheAddressAndSwapsFonts) {
    TPopUp popup(env());
    popup.URL = "https://example.test/news";
    popup.Text = "a much longer message that wraps onto several lines of the label";
    popup.HoverFont.sizePt = popup.Font.sizePt;
    std::string clicked;
    popup.OnURLClick = [&](TfrmPopUp&, const std::string& url) { clicked = url; };
    // The default options include hyperlinks and AutoOpenURL, so a click reports the address and
    // opens it.
    popup.ShowPopUp();
    TfrmPopUp* t = popup.toasts()[0];
    EXPECT_EQ(t->messageFont(), popup.Font);
    t->messageEnter();
    EXPECT_EQ(t->messageFont(), popup.HoverFont);
    t->messageLeave();
    EXPECT_EQ(t->messageFont(), popup.Font);
    t->messageClick();
    EXPECT_EQ(clicked, "https://example.test/news");
    EXPECT_EQ(shell.opened(), (std::vector<std::string>{"https://example.test/news"}));
    EXPECT_EQ(t->phase(), ToastPhase::Closed);
}

TEST_F(NotifierTest, WithoutScrollingTheToastAppearsWholeAndStillSlidesOut) {
    TPopUp popup(env());
    popup.Options = {};
    popup.TimeOut = 1;
    popup.ShowPopUp();
    TfrmPopUp& t = *popup.toasts()[0];
    // Without scrolling the toast is full size at once: 875 = 1024 - 148 - 1 and 605 = 728 - 2 -
    // 121.
    EXPECT_EQ(t.rect(), (ScreenRect{1024 - 148 - 1, 728 - 2 - 121, 148, 121}));
    EXPECT_EQ(t.phase(), ToastPhase::Shown);
    // A TimeOut of 1 starts the slide-out after 1000 ms.
    loop.advance(1000);
    EXPECT_EQ(t.phase(), ToastPhase::SlidingOut);
}

}  // namespace
}  // namespace halvane
