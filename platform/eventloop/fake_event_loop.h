// An event loop on a virtual clock for tests: time moves only when the test or a
// wait moves it, so timer-driven code is tested in milliseconds without sleeping.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/task_queue.h"
#include "platform/eventloop/timer_table.h"

namespace platform {

// Same rules as the real loop. The sleep of waitPumping moves the clock by sleepMs
// (less when woken) while only foreign work runs. "Foreign" work stands for the
// toolkit and browser sources: it runs in every wait, exclusive ones included.
// A wait that could only end through work that will never come (nothing queued
// or scheduled) throws std::logic_error instead of hanging. Uncaught errors are
// rethrown to the test unless a handler is set.
class FakeEventLoop final : public EventLoop {
public:
    FakeEventLoop() = default;

    void post(Task task) override;
    void pumpOnce() override;
    WaitResult waitPumping(const Predicate& done, int32_t sleepMs) override;
    WaitResult waitExclusive(const Predicate& done) override;
    WaitResult runUntil(const Predicate& done) override;
    void wake() override;
    int64_t now() const override { return now_.load(); }

    // Lets the loop run for ms of virtual time: a pass at every moment something
    // falls due, then one at the end. Tasks posted during a pass run at the same
    // moment; a task that keeps re-posting itself is cut off after 100 passes.
    void advance(int64_t ms);
    // The loop thread is busy for ms: the clock moves and nothing runs.
    void busy(int64_t ms);
    // Queues work of a source that is not ours, due delayMs from now; thread-safe.
    void postForeign(Task task, int64_t delayMs = 0);

protected:
    TimerTable& timerTable() override { return timers_; }
    void defaultUncaught(std::exception_ptr error) override;

private:
    // Runs the foreign work due by now that was queued before the call; returns how much ran.
    int runForeignDue();
    // Passes at the current moment until no task is left (bounded).
    void settle();
    // The sleep of a pumping wait: only foreign work runs; ends early when woken.
    void sleepHeld(int32_t ms, uint64_t wakeSeqAtStart);
    std::optional<int64_t> nextForeignDue() const;
    std::optional<int64_t> nextEvent() const;

    std::atomic<int64_t> now_{0};
    TaskQueue tasks_;
    TimerTable timers_;
    mutable std::mutex foreignMutex_;
    std::map<std::pair<int64_t, uint64_t>, Task> foreign_;
    uint64_t foreignSeq_ = 0;
    std::atomic<uint64_t> wakeSeq_{0};
};

}  // namespace platform
