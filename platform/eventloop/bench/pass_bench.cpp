// Cost of one pass of the real loop, which file transfers pay twice per block,
// idle and with a posted task, and of a post from another thread.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/eventloop/glib_event_loop.h"
#include "platform/eventloop/loop_timer.h"

namespace {

class OwnContext {
public:
    OwnContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~OwnContext()
    {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

private:
    GMainContext* context_;
};

void BM_IdlePassWithArmedTimers(benchmark::State& state)
{
    OwnContext context;
    platform::GlibEventLoop loop;
    std::vector<std::unique_ptr<platform::LoopTimer>> timers;
    // The main window's timers: box parser, dispatcher, auto-hide, script tick.
    for (uint32_t interval : {1u, 10u, 100u, 1000u}) {
        timers.push_back(std::make_unique<platform::LoopTimer>(loop));
        timers.back()->setInterval(interval);
        timers.back()->setOnTimer([] {});
    }
    for (auto _ : state)
        loop.pumpOnce();
}
BENCHMARK(BM_IdlePassWithArmedTimers);

void BM_PostThenPass(benchmark::State& state)
{
    OwnContext context;
    platform::GlibEventLoop loop;
    int runs = 0;
    for (auto _ : state) {
        loop.post([&runs] { ++runs; });
        loop.pumpOnce();
    }
    benchmark::DoNotOptimize(runs);
}
BENCHMARK(BM_PostThenPass);

}  // namespace

BENCHMARK_MAIN();
