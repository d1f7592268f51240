// The user-interface thread's event loop: tasks posted from any thread, timers,
// bounded passes and the pumping, exclusive and modal waits the host is built on.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

namespace platform {

class TimerTable;

// Nesting rules (the innermost wait of ours decides what runs):
// - pumpOnce() is one pass: the tasks posted before it started, and each timer
//   that was due when it started, at most once; a task that re-posts itself or
//   a 1 ms timer cannot keep it going. Other sources on the loop get a bounded
//   number of dispatches.
// - waitPumping() alternates a sleep with a pass. During the sleep our tasks and
//   timers are held and only other sources (toolkit, browser IPC) are served.
//   The sleep ends early on wake(), post() or requestQuit(): callers that need
//   a duration must measure it with now(), not by counting rounds.
// - waitExclusive() serves only other sources; our tasks and timers are held
//   until it returns. A pass, pumping wait or modal wait started inside it
//   (e.g. by a page call it serves) runs ours again until that inner wait
//   returns; then the hold resumes.
// - runUntil() (a modal loop) and run() serve everything as it comes.
// - Any loop that is not ours (a toolkit modal dialog) started from inside one of
//   our waits serves everything, as a modal loop does.
// - A timer's handler is never re-entered by its own next tick: while it runs
//   (and pumps), that timer is held; a tick that fell due meanwhile comes once,
//   right after it returns. Other timers and tasks run in its nested waits.
// - requestQuit() ends every wait, nested ones included, and run().
// - Waits re-check done() after each thing they dispatch; another thread that
//   changes what done() reads must call wake() (or post()) so the wait notices.
// Everything but post(), wake(), requestQuit() and quitRequested() belongs to the
// loop thread. Tasks still queued when a loop is destroyed are dropped unrun.
class EventLoop {
public:
    using Task = std::function<void()>;
    using Predicate = std::function<bool()>;
    using UncaughtHandler = std::function<void(std::exception_ptr)>;

    enum class WaitResult { Satisfied, Quit };

    EventLoop();
    virtual ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Queues a task to run on the loop thread; thread-safe, FIFO.
    virtual void post(Task task) = 0;
    // One bounded pass of the loop.
    virtual void pumpOnce() = 0;
    // Until done() (checked before every round) or quit: sleep up to sleepMs, then
    // one pass. sleepMs <= 0: passes back to back.
    virtual WaitResult waitPumping(const Predicate& done, int32_t sleepMs) = 0;
    // Until done() or quit, serving only sources that are not ours.
    virtual WaitResult waitExclusive(const Predicate& done) = 0;
    // Until done() or quit, serving everything (a modal loop).
    virtual WaitResult runUntil(const Predicate& done) = 0;
    // Until quit.
    void run();
    // Ends the sleep of a waitPumping early and makes every wait re-check its predicate.
    virtual void wake() = 0;
    // Monotonic milliseconds.
    virtual int64_t now() const = 0;

    void requestQuit();
    bool quitRequested() const { return quit_.load(); }
    bool isLoopThread() const { return std::this_thread::get_id() == loopThread_; }

    // Where an exception that escapes a task or a timer handler goes; the loop
    // goes on after it. Without one, the backend's default applies.
    void setUncaughtHandler(UncaughtHandler handler);

protected:
    // Runs a task or handler, routing what escapes it to the uncaught handler.
    void runGuarded(const std::function<void()>& fn);
    virtual void defaultUncaught(std::exception_ptr error);
    virtual TimerTable& timerTable() = 0;

private:
    friend class LoopTimer;

    std::atomic<bool> quit_{false};
    std::thread::id loopThread_;
    UncaughtHandler uncaught_;
};

}  // namespace platform
