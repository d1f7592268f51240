/*
 * Drives ScriptTimers tick by tick against one fake page and records which slot ran on which tick.
 * The tests cover intervals, re-registration, closed windows, failing methods, unreachable
 * documents and slot indexes outside the table.
 */
#include "host/script/script_timers.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace halvane {
namespace {

// documentOrigin returns the origin field, so clearing that field makes this a page the host may
// not run script in.
class NullPage : public ScriptPage {
public:
    std::string documentOrigin() const override { return origin; }
    uint64_t documentNumber() const override { return 1; }
    void execScript(const std::string&, const std::string&) override {}
    std::optional<std::string> elementIdAt(int32_t, int32_t) override { return std::nullopt; }
    std::string elementValue(const std::string&) override { return ""; }
    std::string origin = "file://";
};

class Timers : public ::testing::Test {
protected:
    TimerMethod recorder(int32_t slot) {
        // The call is recorded before any throw, so a failing or moving-on slot still shows the
        // tick it was served on.
        return [this, slot](ScriptPage&) {
            calls.push_back({tick, slot});
            if (failing == slot) throw ScriptCallError("page failed");
            if (movingOn == slot) throw PushRefused("the page moved on");
        };
    }
    void runTicks(int n) {
        for (int i = 0; i < n; ++i) {
            ++tick;
            try {
                // tick is raised first, so the first tick is 1, and a form index missing from
                // windows gives a null page. A ScriptCallError that escapes Tick is counted;
                // PushRefused never reaches here, because Tick catches it.
                timers.Tick([this](int32_t formIdx) -> ScriptPage* { return windows.count(formIdx) ? &page : nullptr; });
            } catch (const ScriptCallError&) {
                ++errors;
            }
        }
    }
    std::vector<int> ticksOf(int32_t slot) const {
        std::vector<int> out;
        for (auto [t, s] : calls)
            if (s == slot) out.push_back(t);
        return out;
    }

    ScriptTimers timers;
    NullPage page;
    std::map<int32_t, bool> windows{{-1, true}, {0, true}};
    std::vector<std::pair<int, int32_t>> calls;
    int tick = 0;
    int32_t failing = -1;
    int32_t movingOn = -1;
    int errors = 0;
};

TEST_F(Timers, IntervalsCallOnTheTicksAfterRegistration) {
    timers.SetScriptTimer(-1, 0, recorder(0), 1);
    timers.SetScriptTimer(-1, 1, recorder(1), 3);
    timers.SetScriptTimer(-1, 2, recorder(2), -2);
    runTicks(10);
    // A new slot starts at Counter 0 and is served once Counter already equals InterSec. So
    // interval 1 first runs on tick 2, and interval 3 runs on ticks 4, 7 and 10. The negative
    // interval never equals the rising counter.
    EXPECT_EQ(ticksOf(0), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(ticksOf(1), (std::vector<int>{4, 7, 10}));
    EXPECT_TRUE(ticksOf(2).empty());

    timers.SetScriptTimer(-1, 1, recorder(1), 3);  // re-registration restarts the count
    runTicks(4);
    // Re-registered after tick 10, slot 1 counts up over ticks 11 to 13 and is served on tick 14.
    EXPECT_EQ(ticksOf(1), (std::vector<int>{4, 7, 10, 14}));
    timers.SetScriptTimer(-1, 1, recorder(1), 0);
    runTicks(5);
    EXPECT_EQ(ticksOf(1).size(), 4u);
}

TEST_F(Timers, AGoneWindowTurnsItsSlotOffAtTheDueTick) {
    timers.SetScriptTimer(0, 5, recorder(5), 2);
    runTicks(1);
    windows.erase(0);
    // The page is looked up only on the due tick. At tick 3 it is null and InterSec becomes 0, and
    // it stays 0 after the window returns.
    runTicks(2);  // due at tick 3: window gone
    EXPECT_EQ(timers.slot(5).InterSec, 0);
    windows[0] = true;  // a new child in the same slot later
    runTicks(4);
    EXPECT_TRUE(ticksOf(5).empty());

    timers.SetScriptTimer(0, 6, recorder(6), 2);
    windows.erase(0);
    runTicks(1);
    // Slot 6 was set at tick 7, and tick 8 only counts, so the window's absence is never seen and
    // tick 10 serves the slot.
    windows[0] = true;  // reopened before the due tick: served
    runTicks(2);
    EXPECT_EQ(ticksOf(6).size(), 1u);
}

TEST_F(Timers, AFailingMethodEndsTheTickThere) {
    timers.SetScriptTimer(-1, 3, recorder(3), 1);
    timers.SetScriptTimer(-1, 4, recorder(4), 1);
    runTicks(1);
    failing = 3;
    runTicks(1);  // tick 2: slot 3 fails, slot 4 neither served nor counted
    EXPECT_EQ(errors, 1);
    // Slot 3's Counter was reset to 1 before its method threw, and slot 4 was never reached, so
    // both stay at 1 and both run on tick 3.
    EXPECT_EQ(timers.slot(3).Counter, 1);
    EXPECT_EQ(timers.slot(4).Counter, 1);
    EXPECT_TRUE(ticksOf(4).empty());
    failing = -1;
    runTicks(1);
    EXPECT_EQ(ticksOf(3), (std::vector<int>{2, 3}));
    EXPECT_EQ(ticksOf(4), (std::vector<int>{3}));
}

TEST_F(Timers, ADocumentTheHostMayNotReachIsSkippedButKeepsItsSlot) {
    timers.SetScriptTimer(0, 1, recorder(1), 1);
    timers.SetScriptTimer(0, 2, recorder(2), 1);
    runTicks(1);
    page.origin.clear();  // the window went to a page of another origin
    // On ticks 2 to 4 both slots are due, but the empty origin skips them without switching them
    // off.
    runTicks(3);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(timers.slot(1).InterSec, 1);
    page.origin = "file://";  // and came back
    runTicks(1);
    EXPECT_EQ(ticksOf(1), (std::vector<int>{5}));

    // A page that moves on during the action ends that action quietly; the tick goes on.
    movingOn = 1;
    runTicks(1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(ticksOf(2), (std::vector<int>{5, 6}));
}

TEST_F(Timers, SlotIndexesOutsideTheTableTouchNothing) {
    timers.SetScriptTimer(-1, 100, recorder(100), 1);
    timers.SetScriptTimer(-1, -1, recorder(-1), 1);
    runTicks(3);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace halvane
