/*
 * Checks how frames from the box turn into page calls, BoxState changes, acknowledgement flags and
 * replies to the box. The table test builds a PhoneEventDispatcher over a queue, flags, a state,
 * commands and a page that all write to one log. Each row pushes one frame and runs a single Pass,
 * then compares the log, the line, the reading flag, the type name and every flag. The fixture
 * tests run the whole box, bridge and page on the fake loop to cover failing page calls, split
 * reports, the A7 reply and the hang-up clock wait.
 */
#include "host/phonebox/phone_events.h"

#include <gtest/gtest.h>

#include "host/phonebox/telephone_box.h"
#include "host/phonebox/tests/recording_phone_page.h"
#include "host/phonebox/tests/sim/box_on_the_desk.h"
#include "host/phonebox/tests/sim/sim_box.h"
#include "platform/eventloop/fake_event_loop.h"
#include "platform/hid/doubles/fake_hid_system.h"
#include "platform/ui/doubles/recording_status_text.h"

namespace halvane {
namespace {

using Bytes = std::vector<uint8_t>;

// SetClock and ReplyA7 as the dispatcher calls them, into the log the page shares.
class LoggingCommands final : public BoxCommands {
public:
    explicit LoggingCommands(std::vector<std::string>& log) : log_(log) {}
    bool QueryBox() override { return true; }
    // Returns false, yet the hang-up row still expects the page call after the clock line, so that
    // failure does not stop the event.
    bool SetClock(int32_t y, int32_t m, int32_t d, int32_t h, int32_t mi) override {
        log_.push_back("clock " + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d) + " " +
                       std::to_string(h) + ":" + std::to_string(mi));
        return false;
    }
    bool AddPhoneBookRecord(int32_t, std::string_view, std::string_view, std::string_view, std::string_view,
                            std::string_view) override { return true; }
    bool ClearPhoneBook() override { return true; }
    bool SetMemoryKey(int32_t, std::string_view) override { return true; }
    bool SetOutsideLineCodes(std::string_view, std::string_view) override { return true; }
    bool SetRecording(bool, bool) override { return true; }
    bool PressLedKey(int32_t) override { return true; }
    bool HangUp(int32_t) override { return true; }
    bool Dial(uint8_t, std::string_view) override { return true; }
    bool ReadRecord(std::string_view, std::string_view) override { return true; }
    bool PlayMusic(bool) override { return true; }
    bool SetWaitingText(std::string_view) override { return true; }
    bool PressKey(std::string_view) override { return true; }
    bool SetReadRecordMode(bool) override { return true; }
    bool ReplyA7() override {
        log_.push_back("A7");
        return true;
    }

private:
    std::vector<std::string>& log_;
};

class LoggingPage final : public PhoneEventSink {
public:
    explicit LoggingPage(std::vector<std::string>& log) : log_(log) {}
    // Formats each call the way the rows expect: event, value, parameter, then the text in quotes.
    void PhoneState(int32_t e, int32_t v, int32_t p, std::string_view t) override {
        log_.push_back("page " + std::to_string(e) + "," + std::to_string(v) + "," + std::to_string(p) + ",\"" +
                       std::string(t) + "\"");
    }

private:
    std::vector<std::string>& log_;
};

TEST(PhoneEventDispatch, FramesBecomeFlagsStateAndPageCalls) {
    const struct {
        const char* name;
        Bytes params;  // code and parameters
        std::vector<std::string> log;
        int32_t line = 2;
        bool reading = true;
        const char* type = "E7";
        int flag = -1;
    } cases[] = {
        {"status E8", {0x80, 0, 0, 0, 0, 0, 0x20}, {"clock 2009-3-7 14:5"}, 2, true, "E8", 0x80},
        {"status E7", {0x80, 0, 0, 0, 0, 0, 0x10}, {"clock 2009-3-7 14:5"}, 2, true, "E7", 0x80},
        {"status 00", {0x80, 0, 0, 0, 0, 0, 0x00}, {"clock 2009-3-7 14:5"}, 2, true, "E6", 0x80},
        {"status 01", {0x80, 0, 0, 0, 0, 0, 0x01}, {"clock 2009-3-7 14:5"}, 2, true, "E6", 0x80},
        {"status 05 keeps the type", {0x80, 0, 0, 0, 0, 0, 0x05}, {"clock 2009-3-7 14:5"}, 2, true, "E7", 0x80},
        {"short status keeps the type", {0x80}, {"clock 2009-3-7 14:5"}, 2, true, "E7", 0x80},
        {"key *", {0x1F, 0x01, 0x0A}, {"page 8,2,10,\"*\""}},
        {"key #", {0x1F, 0x01, 0x0B}, {"page 8,2,11,\"#\""}},
        {"key 3", {0x1F, 0x00, 0x03}, {"page 8,1,3,\"3\""}},
        {"line 3 ignored", {0x19, 0x02}, {}},
        {"off hook line 1", {0x19, 0x00}, {"page 2,1,0,\"\""}, 1},
        {"record ends on line 1", {0x1A, 0x00}, {"page 3,1,0,\"\""}, 1, false},
        {"any value for 1B", {0x1B, 0x05}, {"page 4,6,0,\"\""}},
        {"1C", {0x1C, 0x00}, {"page 5,1,0,\"\""}},
        {"1D value 3 ignored", {0x1D, 0x02}, {}},
        {"1E", {0x1E, 0x01}, {"page 7,2,0,\"\""}},
        {"playback starts", {0x20}, {"page 12,1,0,\"\""}},
        {"playback ends", {0x21}, {"page 12,0,0,\"\""}, 2, false},
        {"22", {0x22, 0x00}, {"page 9,1,0,\"\""}},
        {"22 value 3 ignored", {0x22, 0x02}, {}},
        {"23 does nothing", {0x23}, {}},
        {"caller id", {0x11, 0x00, 0x05, 0x13, 0x8A, 0x5F}, {"page 1,1,5,\"138*5\""}},
        {"caller id B-E and an early F", {0x11, 0x01, 0x00, 0xBC, 0xDE, 0xF1}, {"page 1,2,0,\"####\""}},
        {"short caller id", {0x11, 0x00}, {"page 1,1,0,\"\""}},
        {"hang-up sets the clock first", {0x12}, {"clock 2009-3-7 14:5", "page 0,0,0,\"\""}},
        {"dial answered", {0x92}, {}, 2, true, "E7", 0x92},
        {"A5 answered", {0xA5}, {}, 2, true, "E7", 0xA5},
        {"93 has no flag", {0x93}, {}},
        {"A2 has no flag", {0xA2}, {}},
        {"A7 is answered", {0xA7}, {"A7"}},
        {"26 does nothing", {0x26, 0x01}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FakeEventLoop loop;
        std::vector<std::string> log;
        LoggingCommands commands(log);
        LoggingPage page(log);
        FrameQueue queue;
        AckFlags flags;
        BoxState state;
        state.CurrentLine = 2;
        state.IsReadingRecord = true;
        state.PhoneTypeName = "E7";
        PhoneEventDispatcher dispatcher(loop, queue, flags, state, commands, page,
                                        [] { return BoxDateTime{2009, 3, 7, 14, 5}; });
        Bytes frame{0xFE, 0xFE};
        frame.insert(frame.end(), c.params.begin(), c.params.end());
        frame.push_back(0xFF);
        frame.push_back(0xFF);
        queue.push(frame);
        dispatcher.Pass();
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(state.CurrentLine, c.line);
        EXPECT_EQ(state.IsReadingRecord, c.reading);
        EXPECT_EQ(state.PhoneTypeName, c.type);
        // All 256 codes are checked, so a row that sets an extra flag fails on that code.
        for (int code = 0; code < 256; ++code) EXPECT_EQ(flags.test(static_cast<uint8_t>(code)), code == c.flag) << code;
    }
}

// The box, the bridge and the page, with the timers of the main window.
using PhoneEventsEndToEnd = testing::BoxOnTheDesk;

// Each failing page call reaches the uncaught handler, which counts 2. The page still logs the
// call before failing.
TEST_F(PhoneEventsEndToEnd, AFailingPageCallDropsItsFrameAndLaterFramesStillGoOut) {
    int errors = 0;
    loop.setUncaughtHandler([&](std::exception_ptr) { ++errors; });
    page.failing = true;
    telephone.State().IsReadingRecord = true;
    box.lineEvent(0x1A, 2);
    box.key(1, 5);
    box.sendFrame(0x92);
    loop.advance(500);
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(page.calls, (std::vector<std::string>{"3,2,0,\"\"", "8,1,5,\"5\""}));
    // The step after the failed call is skipped; the answer behind them still counts.
    EXPECT_EQ(telephone.State().CurrentLine, 2);
    EXPECT_TRUE(telephone.State().IsReadingRecord);
    EXPECT_TRUE(telephone.Flags().test(0x92));
}

TEST_F(PhoneEventsEndToEnd, EventsArriveSplitIntoOneByteReports) {
    // Each byte arrives in its own report, so the parser must rebuild both frames across many
    // drains.
    bridge.rxChunk = 1;
    box.incomingCall(2, 7, "13800138000");
    box.playback(true);
    loop.advance(500);
    EXPECT_EQ(page.calls, (std::vector<std::string>{"1,2,7,\"13800138000\"", "12,1,0,\"\""}));
}

TEST_F(PhoneEventsEndToEnd, TheBoxsA7RequestIsAnswered) {
    box.requestA7();
    loop.advance(200);
    ASSERT_EQ(box.a7Replies.size(), 1u);
    // The reply must go out within 100 ms of the box's request on the fake clock.
    EXPECT_LT(box.a7Replies[0] - box.a7Requests[0], 100);
}

TEST_F(PhoneEventsEndToEnd, TheHangUpsClockWaitRunsItsFullLengthBeforeThePageCall) {
    const int64_t start = loop.now();
    int64_t calledAt = -1;
    page.onCall = [&] { calledAt = loop.now(); };
    box.hangUpEvent();
    loop.advance(3000);
    ASSERT_EQ(page.calls, (std::vector<std::string>{"0,0,0,\"\""}));
    // Its answer sits behind it in the same pass, so the wait cannot see it.
    EXPECT_GE(calledAt - start, 41 * 50);
    // The clock frame carries each field as two decimal digits in one byte: 2026-12-13 09:30
    // becomes 26 12 13 09 30.
    EXPECT_EQ(box.clock, (std::array<uint8_t, 5>{0x26, 0x12, 0x13, 0x09, 0x30}));
}

// Model byte 0x10 maps to "E7", as in the table above. A status answer makes no page call.
TEST_F(PhoneEventsEndToEnd, TheStatusAnswerSetsTheModel) {
    box.statusModel = 0x10;
    ASSERT_TRUE(telephone.Commands().QueryBox());
    loop.advance(3000);
    EXPECT_EQ(telephone.State().PhoneTypeName, "E7");
    EXPECT_TRUE(page.calls.empty());
}

}  // namespace
}  // namespace halvane
