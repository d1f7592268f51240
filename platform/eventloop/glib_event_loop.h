// The event loop on the GLib main context of the user-interface thread, which the
// toolkit and the browser share: our tasks and timers are two sources on it.
#pragma once

#include <glib.h>

#include <atomic>
#include <memory>
#include <cstdint>
#include <vector>

#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/task_queue.h"
#include "platform/eventloop/timer_table.h"

namespace platform {

// Built on the loop thread; uses that thread's default context (the global one
// unless a thread-default context was pushed). Whether our sources may run is
// decided by the innermost of our waits, found through the dispatch depth:
// a loop nested deeper than it (not ours) serves everything. Uncaught errors
// are written to standard error by default.
class GlibEventLoop final : public EventLoop {
public:
    // Upper bound on dispatches of other sources in one pass.
    static constexpr int kMaxIterationsPerPass = 100;

    GlibEventLoop();
    ~GlibEventLoop() override;

    GMainContext* context() const { return context_; }

    void post(Task task) override;
    void pumpOnce() override;
    WaitResult waitPumping(const Predicate& done, int32_t sleepMs) override;
    WaitResult waitExclusive(const Predicate& done) override;
    WaitResult runUntil(const Predicate& done) override;
    void wake() override;
    int64_t now() const override;

protected:
    TimerTable& timerTable() override { return timers_; }

private:
    enum class FrameKind { Free, Pass, Held };
    struct Frame {
        FrameKind kind;
        int depth;           // dispatch depth the wait iterates at
        uint64_t taskLimit;  // Pass: newest task it runs
        int64_t timeLimit;   // Pass: timers due by then
    };
    class FrameScope;
    struct OwnSource;

    // What our sources may do now; inDispatch tells whether the caller is a dispatch callback.
    Frame currentRule(bool inDispatch) const;
    void sleepHeld(int32_t ms, uint64_t wakeSeqAtStart);

    static gboolean taskPrepare(GSource* source, gint* timeout);
    static gboolean taskCheck(GSource* source);
    static gboolean taskDispatch(GSource* source, GSourceFunc, gpointer);
    static gboolean timerPrepare(GSource* source, gint* timeout);
    static gboolean timerCheck(GSource* source);
    static gboolean timerDispatch(GSource* source, GSourceFunc, gpointer);
    bool tasksReady() const;
    bool timersReady(gint* timeout) const;

    GMainContext* context_;
    GSource* taskSource_;
    GSource* timerSource_;
    TaskQueue tasks_;
    TimerTable timers_;
    std::vector<Frame> frames_;
    std::atomic<uint64_t> wakeSeq_{0};
    // Cleared when the loop goes, for a dispatch that outlives it (see taskDispatch).
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform
