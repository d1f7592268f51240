/*
 * Runs posted tasks and loop timers as two custom GSources on the thread-default GLib context, so
 * they take turns with every other source on it. Each wait pushes a Frame through FrameScope that
 * records its kind and the current g_main_depth, and the prepare, check and dispatch callbacks ask
 * currentRule for the innermost frame. Held keeps our sources idle. Pass runs only the tasks and
 * timers pending when the pass began. Free runs everything, and so does any loop nested deeper
 * than our innermost frame. The shared alive_ flag lets a dispatch stop touching the loop once a
 * task or handler has destroyed it.
 */
#include "platform/eventloop/glib_event_loop.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace platform {

// GSource must stay the first member: GLib hands back the GSource* it allocated with
// sizeof(OwnSource), and the callbacks cast that pointer back to reach loop.
struct GlibEventLoop::OwnSource {
    GSource base;
    GlibEventLoop* loop;
};

// Pushes one of our waits for as long as it runs.
class GlibEventLoop::FrameScope {
public:
    FrameScope(GlibEventLoop& loop, FrameKind kind, uint64_t taskLimit = 0, int64_t timeLimit = 0) : loop_(loop)
    {
        // Frames form a stack that only this scope changes; currentRule compares the recorded
        // depth with the depth at which our callbacks later run.
        loop_.frames_.push_back(Frame{kind, g_main_depth(), taskLimit, timeLimit});
    }
    ~FrameScope() { loop_.frames_.pop_back(); }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    GlibEventLoop& loop_;
};

namespace {

// A source attached to the context until this object goes; removes and frees it.
class AttachedSource {
public:
    explicit AttachedSource(GSource* source) : source_(source) {}
    ~AttachedSource()
    {
        // Destroying detaches the source so its callback can no longer run, and unref drops the
        // reference this object holds.
        g_source_destroy(source_);
        g_source_unref(source_);
    }
    AttachedSource(const AttachedSource&) = delete;
    AttachedSource& operator=(const AttachedSource&) = delete;

private:
    GSource* source_;
};

}  // namespace

// The context reference taken here is released at the end of the destructor.
GlibEventLoop::GlibEventLoop() : context_(g_main_context_ref_thread_default())
{
    // Constant tables; GLib takes them by non-const pointer.
    static GSourceFuncs taskFuncs{taskPrepare, taskCheck, taskDispatch, nullptr, nullptr, nullptr};
    static GSourceFuncs timerFuncs{timerPrepare, timerCheck, timerDispatch, nullptr, nullptr, nullptr};

    // The function tables are static because every source keeps a pointer to them for as long as
    // it exists.
    auto make = [this](GSourceFuncs& funcs, const char* name) {
        GSource* source = g_source_new(&funcs, sizeof(OwnSource));
        // The back pointer is set before attaching, so no prepare call can run on a source without
        // it.
        reinterpret_cast<OwnSource*>(source)->loop = this;
        // Tasks and handlers pump the loop themselves; their nested waits must reach our sources.
        g_source_set_can_recurse(source, TRUE);
        g_source_set_name(source, name);
        // Attaching gives the context its own reference; the one from g_source_new stays in
        // taskSource_ or timerSource_ until the destructor.
        g_source_attach(source, context_);
        return source;
    };
    taskSource_ = make(taskFuncs, "posted tasks");
    timerSource_ = make(timerFuncs, "loop timers");
}

GlibEventLoop::~GlibEventLoop()
{
    *alive_ = false;
    // alive_ is cleared before the sources go, so a dispatch still running further up the stack
    // sees the loop as gone.
    for (GSource* source : {taskSource_, timerSource_}) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    g_main_context_unref(context_);
}

void GlibEventLoop::post(Task task)
{
    // The queue locks internally, so posting works from any thread; the wakeup then breaks a
    // blocking iteration so that prepare looks at the queue again.
    tasks_.push(std::move(task));
    wake();
}

void GlibEventLoop::wake()
{
    // The counter lets sleepHeld notice a wake that came after waitPumping read it but before the
    // sleep began.
    ++wakeSeq_;
    g_main_context_wakeup(context_);
}

int64_t GlibEventLoop::now() const
{
    // The monotonic clock in microseconds is converted to whole milliseconds.
    return g_get_monotonic_time() / 1000;
}

GlibEventLoop::Frame GlibEventLoop::currentRule(bool inDispatch) const
{
    // A dispatch callback runs one level deeper than the iteration that called it.
    const int depth = g_main_depth() - (inDispatch ? 1 : 0);
    // With no frame, or when a loop we did not start iterates deeper than our innermost one,
    // everything runs. Example: pumpOnce at top level records depth 0, and its dispatch runs at
    // depth 1, which becomes 0 after the subtraction, so Pass applies. A toolkit dialog run from
    // that task prepares at depth 1, which is greater than 0, so Free applies.
    if (frames_.empty() || depth > frames_.back().depth)
        return Frame{FrameKind::Free, depth, 0, 0};
    return frames_.back();
}

bool GlibEventLoop::tasksReady() const
{
    const Frame rule = currentRule(false);
    switch (rule.kind) {
    case FrameKind::Held:
        return false;
    case FrameKind::Pass:
        // A pass sees only tasks whose sequence numbers are at or below the newest one when it
        // began; later posts wait for the next pass.
        return tasks_.hasUpTo(rule.taskLimit);
    case FrameKind::Free:
        break;
    }
    return !tasks_.empty();
}

bool GlibEventLoop::timersReady(gint* timeout) const
{
    if (timeout)
        *timeout = -1;
    const Frame rule = currentRule(false);
    if (rule.kind == FrameKind::Held)
        return false;
    const auto next = timers_.nextDue();
    if (!next)
        return false;
    // A timer that fell due after the pass began waits for the next pass.
    if (rule.kind == FrameKind::Pass && *next > rule.timeLimit)
        return false;
    const int64_t at = now();
    if (*next <= at)
        return true;
    if (timeout)
        *timeout = static_cast<gint>(std::min<int64_t>(*next - at, std::numeric_limits<gint>::max()));
    return false;
}

gboolean GlibEventLoop::taskPrepare(GSource* source, gint* timeout)
{
    *timeout = -1;
    return reinterpret_cast<OwnSource*>(source)->loop->tasksReady();
}

gboolean GlibEventLoop::taskCheck(GSource* source)
{
    return reinterpret_cast<OwnSource*>(source)->loop->tasksReady();
}

gboolean GlibEventLoop::taskDispatch(GSource* source, GSourceFunc, gpointer)
{
    GlibEventLoop& loop = *reinterpret_cast<OwnSource*>(source)->loop;
    const Frame rule = loop.currentRule(true);
    // A held dispatch runs nothing and keeps the source attached; the tasks stay queued.
    if (rule.kind == FrameKind::Held)
        return G_SOURCE_CONTINUE;
    // Outside a pass, the tasks queued at this moment: a task that re-posts itself
    // must leave the other sources their turn.
    const uint64_t limit = rule.kind == FrameKind::Pass ? rule.taskLimit : loop.tasks_.lastSeq();
    // A task may hold the last owner of the loop: once it is gone, nothing of the loop is touched.
    const std::shared_ptr<const bool> alive = loop.alive_;
    while (auto task = loop.tasks_.popUpTo(limit)) {
        loop.runGuarded(*task);
        // The task's captures are destroyed before alive is checked, because that destruction may
        // be what ends the loop.
        task.reset();
        if (!*alive)
            return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean GlibEventLoop::timerPrepare(GSource* source, gint* timeout)
{
    return reinterpret_cast<OwnSource*>(source)->loop->timersReady(timeout);
}

gboolean GlibEventLoop::timerCheck(GSource* source)
{
    return reinterpret_cast<OwnSource*>(source)->loop->timersReady(nullptr);
}

gboolean GlibEventLoop::timerDispatch(GSource* source, GSourceFunc, gpointer)
{
    GlibEventLoop& loop = *reinterpret_cast<OwnSource*>(source)->loop;
    const Frame rule = loop.currentRule(true);
    if (rule.kind == FrameKind::Held)
        return G_SOURCE_CONTINUE;
    // Outside a pass, any timer that is due fires.
    const int64_t limit = rule.kind == FrameKind::Pass ? rule.timeLimit : std::numeric_limits<int64_t>::max();
    // A handler may end the loop's last owner; the timers still due then belong to nobody.
    const std::shared_ptr<const bool> alive = loop.alive_;
    // The current time is read once for the whole batch. The alive check before each handler stops
    // the remaining due timers once an earlier handler has ended the loop.
    loop.timers_.fireDue(loop.now(), limit, [&loop, &alive](const std::function<void()>& fn) {
        if (*alive)
            loop.runGuarded(fn);
    });
    return *alive ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void GlibEventLoop::pumpOnce()
{
    // The task limit and time limit are fixed at the start of the pass. Iterations do not block,
    // and they stop at the first one that dispatches nothing or after kMaxIterationsPerPass.
    FrameScope pass(*this, FrameKind::Pass, tasks_.lastSeq(), now());
    for (int i = 0; i < kMaxIterationsPerPass; ++i)
        if (!g_main_context_iteration(context_, FALSE))
            break;
}

void GlibEventLoop::sleepHeld(int32_t ms, uint64_t wakeSeqAtStart)
{
    // A zero or negative sleep returns at once without iterating.
    if (ms <= 0)
        return;
    // While sleeping, only sources that are not ours run.
    FrameScope held(*this, FrameKind::Held);
    bool expired = false;
    GSource* deadline = g_timeout_source_new(static_cast<guint>(ms));
    g_source_set_callback(
        deadline,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(deadline, context_);
    // Cleanup removes the deadline on every exit, so its callback can never write to expired after
    // this frame is gone.
    AttachedSource cleanup(deadline);
    // Each iteration blocks until some source is ready, and the loop ends on expiry, on any wake
    // since the caller read the counter, or on quit.
    while (!expired && wakeSeq_.load() == wakeSeqAtStart && !quitRequested())
        g_main_context_iteration(context_, TRUE);
}

EventLoop::WaitResult GlibEventLoop::waitPumping(const Predicate& done, int32_t sleepMs)
{
    for (;;) {
        // The counter is read before done(), so a wake that lands between the check and the sleep
        // still cuts the sleep short.
        const uint64_t seq = wakeSeq_.load();
        if (done())
            return WaitResult::Satisfied;
        if (quitRequested())
            return WaitResult::Quit;
        sleepHeld(sleepMs, seq);
        // After each sleep, one bounded pass runs our tasks and timers before done() is checked
        // again.
        pumpOnce();
    }
}

EventLoop::WaitResult GlibEventLoop::waitExclusive(const Predicate& done)
{
    // The whole wait is held: only sources that are not ours run, until done() holds or quit is
    // requested.
    FrameScope held(*this, FrameKind::Held);
    for (;;) {
        if (done())
            return WaitResult::Satisfied;
        if (quitRequested())
            return WaitResult::Quit;
        g_main_context_iteration(context_, TRUE);
    }
}

EventLoop::WaitResult GlibEventLoop::runUntil(const Predicate& done)
{
    // A Free frame lets our tasks and timers run without limits during the modal loop.
    FrameScope free(*this, FrameKind::Free);
    for (;;) {
        if (done())
            return WaitResult::Satisfied;
        if (quitRequested())
            return WaitResult::Quit;
        g_main_context_iteration(context_, TRUE);
    }
}

}  // namespace platform
