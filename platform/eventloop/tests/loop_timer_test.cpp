/*
 * Table-driven tests of LoopTimer on FakeEventLoop. Each case sets interval and enablement,
 * installs a recorder of tick times, advances the fake clock to each step's absolute time to apply
 * its action, then advances to until and compares the ticks. Separate tests cover handlers that
 * pump, destroy timers or throw.
 */
#include "platform/eventloop/loop_timer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <stdexcept>
#include <vector>

#include "platform/eventloop/fake_event_loop.h"

namespace platform {
namespace {

using Ticks = std::vector<int64_t>;

// at is an absolute fake time; act receives the recorder so a step can install it again as a new
// handler.
struct Step {
    int64_t at;
    std::function<void(FakeEventLoop&, LoopTimer&, const std::function<void()>& record)> act;
};

struct TimerCase {
    const char* name;
    uint32_t interval;
    bool enabled;
    std::vector<Step> steps;
    int64_t until;
    Ticks expected;
    // Runs inside the handler at the given tick (0-based), e.g. to make it take long.
    std::function<void(FakeEventLoop&, LoopTimer&, size_t tick)> during = nullptr;
};

void enable(FakeEventLoop&, LoopTimer& t, const std::function<void()>&) { t.setEnabled(true); }
void disable(FakeEventLoop&, LoopTimer& t, const std::function<void()>&) { t.setEnabled(false); }

// Worked entries: enabling at 30 gives 130 and 230; disabling at 150 and enabling at 170 gives 270
// and 370; interval 50 set at 150 counts from 150, giving 200, 250 and 300; busy from 150 to 530
// folds the ticks due from 200 to 500 into one at 530, after which the grid of the start resumes
// at 600.
const TimerCase kCases[] = {
    {"ticks on the grid of the start", 100, true, {}, 350, {100, 200, 300}},
    {"1 ms runs at 10 ms", 1, true, {}, 35, {10, 20, 30}},
    {"9 ms runs at 10 ms", 9, true, {}, 35, {10, 20, 30}},
    {"11 ms stays 11 ms", 11, true, {}, 35, {11, 22, 33}},
    {"interval 0 never ticks", 0, true, {}, 5000, {}},
    {"disabled never ticks", 100, false, {}, 5000, {}},
    {"enabling starts the count", 100, false, {{30, enable}}, 250, {130, 230}},
    {"enabling an enabled timer keeps its phase", 100, true, {{150, enable}}, 350, {100, 200, 300}},
    {"disabling stops the ticks", 100, true, {{150, disable}}, 500, {100}},
    {"disable then enable counts from the enable", 100, true, {{150, disable}, {170, enable}}, 400, {100, 270, 370}},
    {"a new interval counts from the change", 100, true,
     {{150, [](FakeEventLoop&, LoopTimer& t, const std::function<void()>&) { t.setInterval(50); }}}, 320,
     {100, 200, 250, 300}},
    {"the same interval keeps the phase", 100, true,
     {{150, [](FakeEventLoop&, LoopTimer& t, const std::function<void()>&) { t.setInterval(100); }}}, 350,
     {100, 200, 300}},
    {"interval 0 stops the ticks but leaves Enabled", 100, true,
     {{150,
       [](FakeEventLoop&, LoopTimer& t, const std::function<void()>&) {
           // Interval 0 stops ticking without clearing Enabled, so ticking and enabled can
           // disagree.
           t.setInterval(0);
           EXPECT_TRUE(t.enabled());
           EXPECT_FALSE(t.ticking());
       }}},
     500, {100}},
    {"a new handler counts from then", 100, true,
     {{150, [](FakeEventLoop&, LoopTimer& t, const std::function<void()>& record) { t.setOnTimer(record); }}}, 360,
     {100, 250, 350}},
    {"ticks missed while the thread is busy come as one", 100, true,
     {{150, [](FakeEventLoop& loop, LoopTimer&, const std::function<void()>&) { loop.busy(380); }}}, 750,
     {100, 530, 600, 700}},
    {"a long handler gets one tick after it, then the grid", 100, true, {}, 520, {100, 350, 400, 500},
     [](FakeEventLoop& loop, LoopTimer&, size_t tick) {
         // The first tick at 100 keeps the thread busy until 350; the ticks due at 200 and 300
         // come as one at 350, then the grid resumes at 400 and 500.
         if (tick == 0)
             loop.busy(250);
     }},
    // The box dispatcher's pattern: off while it works, on again at the end.
    {"a handler that stops itself for its work counts from its end", 10, true, {}, 60, {10, 45, 55},
     [](FakeEventLoop& loop, LoopTimer& timer, size_t tick) {
         // Disabling at 10 and enabling again at 35 restarts the count from 35, giving ticks at 45
         // and 55.
         if (tick == 0) {
             timer.setEnabled(false);
             loop.busy(25);
             timer.setEnabled(true);
         }
     }},
};

class TimerSemantics : public ::testing::TestWithParam<TimerCase> {};

TEST_P(TimerSemantics, TicksAtTheExpectedTimes)
{
    const TimerCase& c = GetParam();
    FakeEventLoop loop;
    LoopTimer timer(loop);
    Ticks ticks;
    std::function<void()> record = [&] {
        ticks.push_back(loop.now());
        if (c.during)
            c.during(loop, timer, ticks.size() - 1);
    };
    timer.setInterval(c.interval);
    timer.setEnabled(c.enabled);
    timer.setOnTimer(record);
    for (const Step& step : c.steps) {
        // Advancing by the difference from now requires the steps to be listed in increasing time.
        loop.advance(step.at - loop.now());
        step.act(loop, timer, record);
    }
    loop.advance(c.until - loop.now());
    EXPECT_EQ(ticks, c.expected);
}

// Test names may hold only letters, digits and underscores, so every other character of the case
// name becomes an underscore.
INSTANTIATE_TEST_SUITE_P(Table, TimerSemantics, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// The first tick at 10 pumps for 50 ms in 10 ms sleeps. The same timer is never re-entered during
// that wait (deepest stays 1), while the other timer, due at 25 and 50, ticks at 30 and 50. The
// missed ticks come as one at 60, and the grid continues at 70 and 80.
TEST(LoopTimer, HandlerThatPumpsIsNotReenteredButOtherTimersRun)
{
    FakeEventLoop loop;
    LoopTimer pumping(loop);
    LoopTimer other(loop);
    Ticks pumpingTicks;
    Ticks otherTicks;
    int depth = 0;
    int deepest = 0;
    pumping.setInterval(10);
    pumping.setOnTimer([&] {
        ++depth;
        deepest = std::max(deepest, depth);
        pumpingTicks.push_back(loop.now());
        if (pumpingTicks.size() == 1) {
            const int64_t until = loop.now() + 50;
            loop.waitPumping([&] { return loop.now() >= until; }, 10);
        }
        --depth;
    });
    other.setInterval(25);
    other.setOnTimer([&] { otherTicks.push_back(loop.now()); });

    loop.advance(85);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(pumpingTicks, (Ticks{10, 60, 70, 80}));
    EXPECT_EQ(otherTicks, (Ticks{30, 50, 75}));
}

TEST(LoopTimer, DestroyedInsideItsOwnHandler)
{
    FakeEventLoop loop;
    auto timer = std::make_unique<LoopTimer>(loop);
    auto calls = std::make_shared<int>(0);
    timer->setInterval(10);
    // The timer is destroyed in the middle of its own handler; the handler must still finish, and
    // no later tick may come before 100.
    timer->setOnTimer([&timer, calls] {
        timer.reset();
        ++*calls;  // the handler's own state must outlive the timer for the rest of the call
    });
    loop.advance(100);
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(*calls, 1);
}

TEST(LoopTimer, DestroyedByAnotherHandlerDueAtTheSameMomentDoesNotFire)
{
    FakeEventLoop loop;
    auto first = std::make_unique<LoopTimer>(loop);
    auto second = std::make_unique<LoopTimer>(loop);
    int secondTicks = 0;
    first->setInterval(100);
    second->setInterval(100);
    // Both timers are due at 100; once the first handler destroys the second timer, the second
    // must not fire in the same batch.
    first->setOnTimer([&] { second.reset(); });
    second->setOnTimer([&] { ++secondTicks; });
    loop.advance(100);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondTicks, 0);
}

TEST(LoopTimer, HandlerThatThrowsGoesToTheUncaughtHandlerAndKeepsTicking)
{
    FakeEventLoop loop;
    std::vector<std::string> errors;
    loop.setUncaughtHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            errors.push_back(ex.what());
        }
    });
    LoopTimer timer(loop);
    int ticks = 0;
    timer.setInterval(10);
    // Only the tick at 10 throws; the ticks at 20 and 30 still come, and the error reaches the
    // installed handler once.
    timer.setOnTimer([&] {
        if (++ticks == 1)
            throw std::runtime_error("script error");
    });
    loop.advance(30);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(errors, (std::vector<std::string>{"script error"}));
}

TEST(LoopTimer, UncaughtErrorsReachTheTestWithoutAHandler)
{
    FakeEventLoop loop;
    LoopTimer timer(loop);
    timer.setInterval(10);
    timer.setOnTimer([] { throw std::runtime_error("boom"); });
    // Without an uncaught handler, the fake lets the error escape from advance.
    EXPECT_THROW(loop.advance(10), std::runtime_error);
    // The tick that threw no longer counts as running: the next one comes.
    EXPECT_THROW(loop.advance(10), std::runtime_error);
}

}  // namespace
}  // namespace platform
