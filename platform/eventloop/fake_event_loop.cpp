/*
 * A virtual-clock EventLoop for tests. Own tasks go to a TaskQueue and timers to a TimerTable, and
 * only pumpOnce runs them. Foreign work sits in a mutex-guarded map keyed by due time and post
 * order, and every wait runs it. Time moves only through busy(), advance(), the sleep of
 * waitPumping and the clock jumps of waitExclusive and runUntil, none of which sets it backwards.
 * wakeSeq_ counts post, wake and postForeign calls so a held sleep can tell it was woken.
 */
#include "platform/eventloop/fake_event_loop.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace platform {

namespace {
// A task that re-posts itself runs this many times at one virtual moment before
// the clock moves on, as a busy real loop would let time pass.
constexpr int kPassesPerMoment = 100;
}  // namespace

void FakeEventLoop::post(Task task)
{
    tasks_.push(std::move(task));
    ++wakeSeq_;
}

void FakeEventLoop::wake()
{
    ++wakeSeq_;
}

void FakeEventLoop::postForeign(Task task, int64_t delayMs)
{
    {
        std::lock_guard lock(foreignMutex_);
        // Keyed by (due, sequence), so entries sort by due time and, at equal times, by order of
        // posting.
        foreign_.emplace(std::make_pair(now() + std::max<int64_t>(delayMs, 0), ++foreignSeq_), std::move(task));
    }
    ++wakeSeq_;
}

void FakeEventLoop::busy(int64_t ms)
{
    now_ += std::max<int64_t>(ms, 0);
}

void FakeEventLoop::defaultUncaught(std::exception_ptr error)
{
    // Rethrowing out of runGuarded hands the error straight to the test.
    std::rethrow_exception(error);
}

int FakeEventLoop::runForeignDue()
{
    const int64_t at = now();
    uint64_t seqLimit;
    {
        std::lock_guard lock(foreignMutex_);
        // Work queued from here on, such as a foreign task re-posting itself, waits for a later
        // call.
        seqLimit = foreignSeq_;
    }
    int ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(foreignMutex_);
            auto it = std::find_if(foreign_.begin(), foreign_.end(), [&](const auto& item) {
                return item.first.first > at || item.first.second <= seqLimit;
            });
            // The map is sorted by due time, so the first entry not yet due ends the scan.
            if (it == foreign_.end() || it->first.first > at)
                return ran;
            task = std::move(it->second);
            foreign_.erase(it);
        }
        ++ran;
        // The lock is already released, so the task may post foreign work itself.
        runGuarded(task);
    }
}

std::optional<int64_t> FakeEventLoop::nextForeignDue() const
{
    std::lock_guard lock(foreignMutex_);
    if (foreign_.empty())
        return std::nullopt;
    return foreign_.begin()->first.first;
}

std::optional<int64_t> FakeEventLoop::nextEvent() const
{
    auto timer = timers_.nextDue();
    auto foreign = nextForeignDue();
    if (timer && foreign)
        return std::min(*timer, *foreign);
    return timer ? timer : foreign;
}

void FakeEventLoop::pumpOnce()
{
    const uint64_t taskLimit = tasks_.lastSeq();
    const int64_t startedAt = now();
    while (auto task = tasks_.popUpTo(taskLimit))
        runGuarded(*task);
    runForeignDue();
    timers_.fireDue(now(), startedAt, [this](const std::function<void()>& fn) { runGuarded(fn); });
}

void FakeEventLoop::settle()
{
    pumpOnce();
    // Example: a task that re-posts itself runs once per pass, so 100 times here, and then the
    // clock may move on.
    for (int i = 1; i < kPassesPerMoment && !tasks_.empty(); ++i)
        pumpOnce();
}

void FakeEventLoop::advance(int64_t ms)
{
    const int64_t end = now() + std::max<int64_t>(ms, 0);
    for (;;) {
        settle();
        auto next = nextEvent();
        if (!next || *next > end)
            break;
        // max keeps the clock from going back when a timer is already overdue.
        now_.store(std::max(now(), *next));
    }
    if (now() < end) {
        now_.store(end);
        settle();
    }
}

void FakeEventLoop::sleepHeld(int32_t ms, uint64_t wakeSeqAtStart)
{
    const int64_t end = now() + std::max<int32_t>(ms, 0);
    while (wakeSeq_.load() == wakeSeqAtStart && !quitRequested()) {
        auto next = nextForeignDue();
        if (!next || *next > end) {
            now_.store(std::max(now(), end));
            return;
        }
        now_.store(std::max(now(), *next));
        runForeignDue();
    }
}

EventLoop::WaitResult FakeEventLoop::waitPumping(const Predicate& done, int32_t sleepMs)
{
    for (;;) {
        // Read before done(), so a wake between the check and the sleep ends that sleep at once.
        const uint64_t seq = wakeSeq_.load();
        if (done())
            return WaitResult::Satisfied;
        if (quitRequested())
            return WaitResult::Quit;
        sleepHeld(sleepMs, seq);
        pumpOnce();
    }
}

EventLoop::WaitResult FakeEventLoop::waitExclusive(const Predicate& done)
{
    for (;;) {
        if (done())
            return WaitResult::Satisfied;
        if (quitRequested())
            return WaitResult::Quit;
        if (runForeignDue() > 0)
            continue;
        auto next = nextForeignDue();
        if (!next)
            throw std::logic_error("exclusive wait on the fake loop: no foreign work can end it");
        // Nothing foreign is due now: jump the clock to the next foreign due time.
        now_.store(std::max(now(), *next));
    }
}

EventLoop::WaitResult FakeEventLoop::runUntil(const Predicate& done)
{
    for (;;) {
        if (done())
            return WaitResult::Satisfied;
        if (quitRequested())
            return WaitResult::Quit;
        auto next = nextEvent();
        // Idle at this moment: jump to the next event instead of spinning.
        if (tasks_.empty() && (!next || *next > now())) {
            if (!next)
                throw std::logic_error("modal wait on the fake loop: nothing queued or scheduled can end it");
            now_.store(*next);
        }
        pumpOnce();
    }
}

}  // namespace platform
