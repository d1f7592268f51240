/*
 * Checks the EventLoop wait and pass rules on FakeEventLoop, whose clock the tests move with busy
 * and which, as the expected times show, jumps straight to the next due moment instead of
 * sleeping. postForeign schedules work on a source that is not ours.
 */
#include "platform/eventloop/fake_event_loop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/eventloop/loop_timer.h"

namespace platform {
namespace {

using Ticks = std::vector<int64_t>;
using WaitResult = EventLoop::WaitResult;

// The first pass runs task 1 but not the repost that gets number 2, and the timer, raised to 10
// ms, is not due at 0. After busy(50), the second pass runs task 2, and the ticks due from 10 to
// 50 come as one.
TEST(FakeEventLoop, PassRunsOnlyWhatWasPendingAtItsStart)
{
    FakeEventLoop loop;
    int runs = 0;
    std::function<void()> repost = [&] {
        ++runs;
        loop.post(repost);
    };
    loop.post(repost);
    LoopTimer boxParser(loop);
    int ticks = 0;
    boxParser.setInterval(1);
    boxParser.setOnTimer([&] { ++ticks; });

    loop.pumpOnce();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ticks, 0);
    loop.busy(50);
    loop.pumpOnce();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(ticks, 1);
}

// Trace: done() fails at 0, 100 and 200; after each 100 ms sleep, one pass gives one coalesced
// tick; at 300 done() holds, which makes 4 checks and ticks at 100, 200 and 300.
TEST(FakeEventLoop, WaitPumpingSleepsThenPassesAndTimersCoalescePerRound)
{
    FakeEventLoop loop;
    LoopTimer timer(loop);
    Ticks ticks;
    timer.setInterval(10);
    timer.setOnTimer([&] { ticks.push_back(loop.now()); });
    int checks = 0;
    EXPECT_EQ(loop.waitPumping(
                  [&] {
                      ++checks;
                      return loop.now() >= 250;
                  },
                  100),
              WaitResult::Satisfied);
    EXPECT_EQ(loop.now(), 300);
    EXPECT_EQ(checks, 4);
    EXPECT_EQ(ticks, (Ticks{100, 200, 300}));
}

// The foreign work at 30 wakes the loop, ending the 100 ms sleep early.
TEST(FakeEventLoop, WaitPumpingWokenEarlyByForeignWork)
{
    FakeEventLoop loop;
    bool workerDone = false;
    loop.postForeign(
        [&] {
            workerDone = true;
            loop.wake();
        },
        30);
    EXPECT_EQ(loop.waitPumping([&] { return workerDone; }, 100), WaitResult::Satisfied);
    EXPECT_EQ(loop.now(), 30);
}

// runUntil runs the task, which holds our sources in waitExclusive; the foreign work inside it
// enters waitPumping, whose passes fire the quitter at 500 after five 100 ms sleeps. The quit then
// unwinds the innermost wait first.
TEST(FakeEventLoop, QuitEndsEveryWaitIncludingNestedOnes)
{
    FakeEventLoop loop;
    std::vector<std::string> ended;
    loop.post([&] {
        // A pumping wait inside an exclusive wait inside a modal loop.
        loop.postForeign([&] {
            const auto inner = loop.waitPumping([] { return false; }, 100);
            ended.push_back(inner == WaitResult::Quit ? "pumping" : "?");
        });
        const auto middle = loop.waitExclusive([] { return false; });
        ended.push_back(middle == WaitResult::Quit ? "exclusive" : "?");
    });
    LoopTimer quitter(loop);
    quitter.setInterval(500);
    quitter.setOnTimer([&] { loop.requestQuit(); });
    EXPECT_EQ(loop.runUntil([] { return false; }), WaitResult::Quit);
    EXPECT_EQ(ended, (std::vector<std::string>{"pumping", "exclusive"}));
    EXPECT_EQ(loop.now(), 500);
    EXPECT_TRUE(loop.quitRequested());
}

// The task and the timer stay held until the reply at 55; the next pass runs the task and gives
// one tick for all the intervals missed.
TEST(FakeEventLoop, ExclusiveWaitHoldsOurTasksAndTimersWhileForeignWorkRuns)
{
    FakeEventLoop loop;
    bool taskRan = false;
    Ticks ticks;
    loop.post([&] { taskRan = true; });
    LoopTimer timer(loop);
    timer.setInterval(10);
    timer.setOnTimer([&] { ticks.push_back(loop.now()); });
    bool replied = false;
    loop.postForeign([&] { replied = true; }, 55);

    EXPECT_EQ(loop.waitExclusive([&] { return replied; }), WaitResult::Satisfied);
    EXPECT_EQ(loop.now(), 55);
    EXPECT_FALSE(taskRan);
    EXPECT_TRUE(ticks.empty());

    loop.pumpOnce();
    EXPECT_TRUE(taskRan);
    EXPECT_EQ(ticks, (Ticks{55}));
}

// The pass inside the foreign work runs the queued task, while the task posted afterwards stays
// held by the still-running exclusive wait until the outer pass.
TEST(FakeEventLoop, PassInsideAnExclusiveWaitRunsOurTasksAgain)
{
    FakeEventLoop loop;
    std::vector<std::string> order;
    loop.post([&] { order.push_back("task"); });
    bool replied = false;
    loop.postForeign([&] {
        order.push_back("nested call");
        loop.pumpOnce();
        order.push_back("nested call ends");
        loop.post([&] { order.push_back("late task"); });
        replied = true;
    });
    loop.waitExclusive([&] { return replied; });
    EXPECT_EQ(order, (std::vector<std::string>{"nested call", "task", "nested call ends"}));
    loop.pumpOnce();
    EXPECT_EQ(order.back(), "late task");
}

// With nothing posted, no timers and a predicate that never holds, the fake throws instead of
// blocking forever.
TEST(FakeEventLoop, WaitsThatNothingCanEndThrow)
{
    FakeEventLoop loop;
    EXPECT_THROW(loop.waitExclusive([] { return false; }), std::logic_error);
    EXPECT_THROW(loop.runUntil([] { return false; }), std::logic_error);
}

TEST(FakeEventLoop, RunUntilMovesTheClockToTheNextTimer)
{
    FakeEventLoop loop;
    LoopTimer timer(loop);
    Ticks ticks;
    timer.setInterval(250);
    timer.setOnTimer([&] { ticks.push_back(loop.now()); });
    EXPECT_EQ(loop.runUntil([&] { return ticks.size() == 2; }), WaitResult::Satisfied);
    EXPECT_EQ(ticks, (Ticks{250, 500}));
}

// All 8000 posts come before the pass starts, so one pass runs them all, and each thread's posts
// stay in order.
TEST(FakeEventLoop, PostsFromSeveralThreadsKeepTheirOrder)
{
    FakeEventLoop loop;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                loop.post([&seen, t, i] { seen[t].push_back(i); });
        });
    for (auto& thread : threads)
        thread.join();
    loop.pumpOnce();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
}

}  // namespace
}  // namespace platform
