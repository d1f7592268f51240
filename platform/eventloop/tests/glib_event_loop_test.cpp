/*
 * Runs the same rules on a real GLib context. Each test pushes a fresh context as the thread
 * default before building the loop, and timeout sources that are not ours trigger work from inside
 * the waits.
 */
#include "platform/eventloop/glib_event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/eventloop/loop_timer.h"

namespace platform {
namespace {

using WaitResult = EventLoop::WaitResult;
using namespace std::chrono_literals;

// Each test gets its own context as the thread default, so nothing leaks between tests.
class GlibEventLoopTest : public ::testing::Test {
protected:
    // The context must be pushed before the loop is built, because the constructor takes the
    // thread-default context.
    GlibEventLoopTest() : context_(g_main_context_new())
    {
        g_main_context_push_thread_default(context_);
        loop_ = std::make_unique<GlibEventLoop>();
    }
    ~GlibEventLoopTest() override
    {
        // The loop goes first, destroying its sources and dropping its context reference while the
        // context is still the thread default.
        loop_.reset();
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    // A source that is not ours, as the toolkit's or the browser's would be.
    template <typename Fn>
    void addForeignTimeout(guint ms, Fn* fn)
    {
        GSource* source = g_timeout_source_new(ms);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<Fn*>(data))();
                return G_SOURCE_REMOVE;
            },
            fn, nullptr);
        g_source_attach(source, context_);
        // After unref, the context holds the only reference, and the callback's REMOVE frees the
        // source after one call; fn must outlive that call.
        g_source_unref(source);
    }

    GMainContext* context_;
    std::unique_ptr<GlibEventLoop> loop_;
};

TEST_F(GlibEventLoopTest, UsesTheThreadDefaultContext)
{
    EXPECT_EQ(loop_->context(), context_);
    EXPECT_TRUE(loop_->isLoopThread());
    bool other = true;
    std::thread([&] { other = loop_->isLoopThread(); }).join();
    EXPECT_FALSE(other);
}

// The 30 ms sleep makes the 10 ms-floored timer due before the first pass. The second pass runs
// only task 2, and its tick count is bounded rather than exact because whether the timer is due
// again depends on real timing.
TEST_F(GlibEventLoopTest, PassIsBoundedWithAOneMsTimerAndARepostingTask)
{
    int runs = 0;
    std::function<void()> repost = [&] {
        ++runs;
        loop_->post(repost);
    };
    loop_->post(repost);
    LoopTimer boxParser(*loop_);
    int ticks = 0;
    boxParser.setInterval(1);
    boxParser.setOnTimer([&] { ++ticks; });

    std::this_thread::sleep_for(30ms);  // the timer is due before the pass starts
    loop_->pumpOnce();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ticks, 1);
    loop_->pumpOnce();
    EXPECT_EQ(runs, 2);
    EXPECT_LE(ticks, 2);
}

TEST_F(GlibEventLoopTest, TimerTicksInAModalLoop)
{
    LoopTimer timer(*loop_);
    int ticks = 0;
    timer.setInterval(10);
    timer.setOnTimer([&] { ++ticks; });
    EXPECT_EQ(loop_->runUntil([&] { return ticks == 3; }), WaitResult::Satisfied);
}

// runUntil starts while the threads are still posting; total is touched only on the loop thread,
// and the wait ends once every post has run.
TEST_F(GlibEventLoopTest, PostsFromSeveralThreadsKeepTheirOrder)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                loop_->post([&, t, i] {
                    seen[t].push_back(i);
                    ++total;
                });
        });
    EXPECT_EQ(loop_->runUntil([&] { return total == kThreads * kPerThread; }), WaitResult::Satisfied);
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
}

TEST_F(GlibEventLoopTest, WaitPumpingWokenEarlyByAWorker)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(20ms);
        done = true;
        loop_->wake();
    });
    const int64_t start = loop_->now();
    // The 60 s sleep is cut short by the worker's wake; the 30 s bound only proves the sleep did
    // not run out.
    EXPECT_EQ(loop_->waitPumping([&] { return done.load(); }, 60'000), WaitResult::Satisfied);
    EXPECT_LT(loop_->now() - start, 30'000);
    worker.join();
}

// Quit from another thread ends each kind of wait, however long it would sleep.
TEST_F(GlibEventLoopTest, QuitFromAnotherThreadEndsEveryWait)
{
    using Wait = std::function<WaitResult(EventLoop&)>;
    const std::vector<std::pair<std::string, Wait>> waits = {
        {"pumping", [](EventLoop& l) { return l.waitPumping([] { return false; }, 60'000); }},
        {"exclusive", [](EventLoop& l) { return l.waitExclusive([] { return false; }); }},
        {"modal", [](EventLoop& l) { return l.runUntil([] { return false; }); }},
    };
    // Each wait kind gets a fresh loop on the same context, and requestQuit from another thread
    // after 20 ms must end the wait.
    for (const auto& [name, wait] : waits) {
        SCOPED_TRACE(name);
        loop_.reset();
        loop_ = std::make_unique<GlibEventLoop>();
        std::thread quitter([&] {
            std::this_thread::sleep_for(20ms);
            loop_->requestQuit();
        });
        EXPECT_EQ(wait(*loop_), WaitResult::Quit);
        quitter.join();
    }
}

TEST_F(GlibEventLoopTest, ExclusiveWaitHoldsOurTasksAndTimersWhileForeignSourcesRun)
{
    bool taskRan = false;
    loop_->post([&] { taskRan = true; });
    LoopTimer timer(*loop_);
    int ticks = 0;
    timer.setInterval(10);
    timer.setOnTimer([&] { ++ticks; });

    bool replied = false;
    bool taskRanBeforeReply = true;
    int ticksBeforeReply = -1;
    auto reply = [&] {
        taskRanBeforeReply = taskRan;
        ticksBeforeReply = ticks;
        replied = true;
    };
    // The reply records what had run by 50 ms, when the 10 ms timer would have been due several
    // times.
    addForeignTimeout(50, &reply);
    EXPECT_EQ(loop_->waitExclusive([&] { return replied; }), WaitResult::Satisfied);
    EXPECT_FALSE(taskRanBeforeReply);
    EXPECT_EQ(ticksBeforeReply, 0);
    EXPECT_FALSE(taskRan);

    loop_->pumpOnce();
    EXPECT_TRUE(taskRan);
    EXPECT_EQ(ticks, 1);  // the ticks missed during the wait come as one
}

TEST_F(GlibEventLoopTest, PassInsideAnExclusiveWaitRunsOurTasksThenTheHoldResumes)
{
    std::vector<std::string> order;
    loop_->post([&] { order.push_back("task"); });
    bool replied = false;
    auto nestedCall = [&] {
        order.push_back("nested call");
        loop_->pumpOnce();
        loop_->post([&] { order.push_back("late task"); });
        order.push_back("nested call ends");
        replied = true;
    };
    // The timeout of 0 makes the nested call dispatch on the first iteration; its pumpOnce pushes
    // a Pass frame above the Held one, so the queued task runs, while the late task posted after
    // it is held again.
    addForeignTimeout(0, &nestedCall);
    loop_->waitExclusive([&] { return replied; });
    EXPECT_EQ(order, (std::vector<std::string>{"nested call", "task", "nested call ends"}));
    loop_->pumpOnce();
    EXPECT_EQ(order.back(), "late task");
}

// A modal loop that is not ours (a toolkit dialog) started from a task in a pass
// serves tasks posted after the pass began.
TEST_F(GlibEventLoopTest, ForeignNestedLoopInsideAPassServesOurSources)
{
    bool laterRan = false;
    bool laterRanInsideDialog = false;
    // The inner task is numbered after the pass limit, but the dialog's iterations run deeper than
    // the Pass frame, so currentRule treats them as Free and the task runs.
    loop_->post([&] {
        loop_->post([&] { laterRan = true; });
        for (int i = 0; i < 10 && !laterRan; ++i)
            g_main_context_iteration(context_, FALSE);
        laterRanInsideDialog = laterRan;
    });
    loop_->pumpOnce();
    EXPECT_TRUE(laterRanInsideDialog);
}

TEST_F(GlibEventLoopTest, ExceptionsFromTasksGoToTheUncaughtHandler)
{
    std::vector<std::string> errors;
    loop_->setUncaughtHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            errors.push_back(ex.what());
        }
    });
    bool after = false;
    // The throwing task must not stop the pass: the next task still runs in it.
    loop_->post([] { throw std::runtime_error("page error"); });
    loop_->post([&] { after = true; });
    loop_->pumpOnce();
    EXPECT_EQ(errors, (std::vector<std::string>{"page error"}));
    EXPECT_TRUE(after);
}

// A task may hold the loop's last owner (a control kept until the next pass): the pass that
// lets go of it must not touch the loop afterwards, and what was queued behind it never runs.
TEST_F(GlibEventLoopTest, TaskHoldingTheLastOwnerMayEndTheLoop)
{
    // The first task's capture holds the only owner; after that task runs and its captures are
    // destroyed, the reference loop dangles, so the test iterates the context directly and the
    // second task must never run.
    auto owner = std::make_shared<std::unique_ptr<GlibEventLoop>>(std::make_unique<GlibEventLoop>());
    GlibEventLoop& loop = **owner;
    bool laterRan = false;
    loop.post([held = std::move(owner)] {});
    loop.post([&laterRan] { laterRan = true; });
    for (int i = 0; i < 10 && g_main_context_iteration(context_, FALSE); ++i) {
    }
    EXPECT_FALSE(laterRan);
}

}  // namespace
}  // namespace platform
