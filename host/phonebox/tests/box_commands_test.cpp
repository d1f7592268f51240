/*
 * Checks BoxCommandSender's waiting on a fake loop: how long each command polls for its answer
 * flag before giving up, which answers count, which commands send and return at once, and how
 * refusals, a lost box and a partly answered phone-book record end a command; then runs commands
 * end to end through the BoxOnTheDesk fixture.
 */
#include "host/phonebox/box_command_sender.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/phonebox/telephone_box.h"
#include "host/phonebox/tests/recording_phone_page.h"
#include "host/phonebox/tests/sim/box_on_the_desk.h"
#include "host/phonebox/tests/sim/sim_box.h"
#include "platform/eventloop/fake_event_loop.h"
#include "platform/hid/doubles/fake_hid_system.h"
#include "platform/ui/doubles/recording_status_text.h"

namespace halvane {
namespace {

// Records the frames queued; the test decides whether the link takes them and when the
// box's answer sets a flag.
class FakeTransport final : public BoxTransport {
public:
    bool QueueTxBytes(std::span<const uint8_t> bytes) override {
        // Nothing is recorded when the link refuses or the box is gone, so a test counts only the
        // frames that went out.
        if (!accepts || !attached) return false;
        frames.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
    bool BoxAttached() const override { return attached; }
    std::vector<BoxFrame> frames;
    bool accepts = true;
    bool attached = true;
};

class BoxCommandWaits : public ::testing::Test {
protected:
    // The dispatcher's work at virtual time `at`: the answer's flag is set.
    void answerAt(int64_t at, uint8_t code) {
        // The flag is set by a task posted on the loop, the way the dispatcher sets it, once at −
        // now virtual ms have passed.
        loop.postForeign([this, code] { loop.post([this, code] { flags.set(code); }); }, at - loop.now());
    }
    platform::FakeEventLoop loop;
    FakeTransport transport;
    AckFlags flags;
    BoxCommandSender commands{loop, transport, flags};
};

TEST_F(BoxCommandWaits, UnansweredCommandsGiveUpAfterTheirPolls) {
    const struct {
        const char* name;
        std::function<bool(BoxCommands&)> run;
        // Expected virtual time the command takes; 0 marks a command that sends and returns true
        // without waiting.
        int64_t ms;
    } cases[] = {
        {"SetClock", [](BoxCommands& c) { return c.SetClock(2009, 3, 7, 14, 5); }, 41 * 50},
        {"ClearPhoneBook", [](BoxCommands& c) { return c.ClearPhoneBook(); }, 151 * 50},
        {"SetMemoryKey", [](BoxCommands& c) { return c.SetMemoryKey(3, "123"); }, 61 * 50},
        {"SetOutsideLineCodes", [](BoxCommands& c) { return c.SetOutsideLineCodes("9", ""); }, 41 * 50},
        {"PressLedKey", [](BoxCommands& c) { return c.PressLedKey(1); }, 21 * 50},
        {"HangUp", [](BoxCommands& c) { return c.HangUp(1); }, 21 * 50},
        {"Dial", [](BoxCommands& c) { return c.Dial(0xFF, "123"); }, 41 * 50},
        {"ReadRecord", [](BoxCommands& c) { return c.ReadRecord("", ""); }, 41 * 50},
        {"SetWaitingText", [](BoxCommands& c) { return c.SetWaitingText("hi"); }, 41 * 50},
        {"AddPhoneBookRecord", [](BoxCommands& c) { return c.AddPhoneBookRecord(1, "a", "", "1", "", ""); }, 41 * 50},
        {"QueryBox", [](BoxCommands& c) { return c.QueryBox(); }, 0},
        {"SetRecording", [](BoxCommands& c) { return c.SetRecording(true, true); }, 0},
        {"PlayMusic", [](BoxCommands& c) { return c.PlayMusic(true); }, 0},
        {"PressKey", [](BoxCommands& c) { return c.PressKey("5"); }, 0},
        {"SetReadRecordMode", [](BoxCommands& c) { return c.SetReadRecordMode(true); }, 0},
        {"ReplyA7", [](BoxCommands& c) { return c.ReplyA7(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t start = loop.now();
        const bool result = c.run(commands);
        // With no answer, every waiting command returns false after exactly its time.
        EXPECT_EQ(result, c.ms == 0);
        EXPECT_EQ(loop.now() - start, c.ms);
    }
}

TEST_F(BoxCommandWaits, AnAnswerEndsTheWaitAndAStaleOneDoesNotCount) {
    // A flag already set before the call must not end the wait, so Dial returns only once the
    // answer at 730 ms arrives, no later than 750.
    flags.set(0x92);
    answerAt(730, 0x92);
    EXPECT_TRUE(commands.Dial(0xFF, "1"));
    EXPECT_GE(loop.now(), 730);
    EXPECT_LE(loop.now(), 750);

    // An answer that comes in during the last poll's pass still counts.
    const int64_t again = loop.now();
    // again + 21 × 50 is PressLedKey's full wait, the same time its give-up case measured.
    answerAt(again + 21 * 50, 0x90);
    EXPECT_TRUE(commands.PressLedKey(2));
    EXPECT_EQ(loop.now(), again + 21 * 50);
}

TEST_F(BoxCommandWaits, NoWaitCommandsClearTheirFlagsOrLeaveThemAlone) {
    // Of the four flags set beforehand, the commands below clear 0x80, 0x8F and 0x99 and leave
    // 0xA5.
    for (uint8_t code : {0x80, 0x8F, 0x99, 0xA5}) flags.set(code);
    commands.QueryBox();
    commands.SetRecording(false, false);
    commands.PlayMusic(false);
    commands.PressKey("#");
    commands.SetReadRecordMode(false);
    commands.ReplyA7();
    EXPECT_FALSE(flags.test(0x80));
    EXPECT_FALSE(flags.test(0x8F));
    EXPECT_FALSE(flags.test(0x99));
    EXPECT_TRUE(flags.test(0xA5));
    ASSERT_EQ(transport.frames.size(), 6u);
    // The second frame, SetRecording(false, false), carries both switches as 00 bytes.
    EXPECT_EQ(transport.frames[1], (BoxFrame{0xFE, 0xFE, 0x8F, 0x00, 0x00, 0xFF, 0xFF}));
    // ReplyA7's frame has no parameters between the code and FF FF.
    EXPECT_EQ(transport.frames[5], (BoxFrame{0xFE, 0xFE, 0xA7, 0xFF, 0xFF}));
}

TEST_F(BoxCommandWaits, RefusedOrUnqueuedCommandsFailAtOnce) {
    // An empty dial string and 29 February 2009, not a leap year, are refused before anything is
    // queued.
    EXPECT_FALSE(commands.Dial(0xFF, ""));
    EXPECT_FALSE(commands.SetClock(2009, 2, 29, 0, 0));
    EXPECT_TRUE(transport.frames.empty());
    // With the link refusing, a waiting command fails at once while ReplyA7 still returns true;
    // the loop's clock never moves.
    transport.accepts = false;
    EXPECT_FALSE(commands.ClearPhoneBook());
    EXPECT_TRUE(commands.ReplyA7());
    EXPECT_EQ(loop.now(), 0);
}

TEST_F(BoxCommandWaits, APhoneBookRecordStopsAtItsFirstUnansweredBlock) {
    // Only the first block is answered, so the second goes out, waits its full 41 × 50 ms, and the
    // third is never sent.
    answerAt(100, 0x84);
    EXPECT_FALSE(commands.AddPhoneBookRecord(1, "Li", "", "8001", "", ""));
    EXPECT_EQ(transport.frames.size(), 2u);
    EXPECT_EQ(loop.now(), 100 + 41 * 50);
}

TEST_F(BoxCommandWaits, UnpluggingEndsAWaitingCommand) {
    // The box vanishes at 500 ms, and the wait ends then instead of running out.
    loop.postForeign([this] { loop.post([this] { transport.attached = false; }); }, 500);
    EXPECT_FALSE(commands.ClearPhoneBook());
    EXPECT_EQ(loop.now(), 500);
}

// The commands over the link, the bridge and the box's UART at 4800 baud.
using BoxCommandsEndToEnd = testing::BoxOnTheDesk;

TEST_F(BoxCommandsEndToEnd, APhoneBookRecordArrivesWholeInTheBox) {
    ASSERT_TRUE(telephone.Commands().AddPhoneBookRecord(3, "Li", "Co", "8001", "12", ""));
    std::optional<std::array<uint8_t, 48>> record = box.phoneBookRecord();
    ASSERT_TRUE(record);
    // recType 3 is stored as 2 in the record's first byte.
    EXPECT_EQ((*record)[0], 2);
    EXPECT_EQ((*record)[1], 'L');
    EXPECT_EQ((*record)[4], 'C');
    // tel1 "8001" is packed two digits a byte from offset 24, and tel2 "12" from offset 32.
    EXPECT_EQ((*record)[24], 0x80);
    EXPECT_EQ((*record)[25], 0x01);
    EXPECT_EQ((*record)[32], 0x12);
    // Each 22-byte frame went as a 14-byte and an 8-byte data report.
    std::vector<size_t> chunks;
    for (const auto& c : bridge.commands())
        if (c[0] == 0xA0) chunks.push_back(c[1]);
    EXPECT_EQ(chunks, (std::vector<size_t>{14, 8, 14, 8, 14, 8}));
}

TEST_F(BoxCommandsEndToEnd, TheClockAndADialReachTheBoxAndAreAnswered) {
    const int64_t start = loop.now();
    ASSERT_TRUE(telephone.Commands().SetClock(2009, 3, 7, 14, 5));
    // The box holds year, month, day, hour and minute as two decimal digits a byte: 2009 gives
    // 0x09 and 14 h gives 0x14.
    EXPECT_EQ(box.clock, (std::array<uint8_t, 5>{0x09, 0x03, 0x07, 0x14, 0x05}));
    // The box's answer ends the wait long before SetClock's give-up.
    EXPECT_LT(loop.now() - start, 200);
    ASSERT_TRUE(telephone.Commands().Dial(0xFF, "13800138000"));
    EXPECT_EQ(box.dialled, (std::vector<std::string>{"13800138000"}));
}

TEST_F(BoxCommandsEndToEnd, AnUnansweredCommandFailsAndPhoneEventsGoOnDuringItsWait) {
    // The box's policy for 0x88 leaves SetMemoryKey unanswered, so it fails after its full wait.
    box.policy[0x88] = {0, 0};
    loop.postForeign([this] { box.incomingCall(1, 5, "138*5"); }, 500);
    telephone.State().CurrentLine = 1;
    page.calls.clear();
    EXPECT_FALSE(telephone.Commands().SetMemoryKey(3, "123"));
    EXPECT_EQ(page.calls, (std::vector<std::string>{"1,1,5,\"138*5\""}));
}

}  // namespace
}  // namespace halvane
