#include "peerclient/sys/ranked_mutex.h"

#include <atomic>
#include <cassert>
#include <vector>

namespace tarnlink {
namespace {

constexpr int kMaxHeld = 16;

// Per-thread state is trivially destructible, so no thread-exit destructor keeps the
// shared library from being unloaded. The deferred queue exists only while it holds events.
using Deferred = std::vector<std::function<void()>>;
thread_local int t_held[kMaxHeld];
thread_local int t_depth = 0;
thread_local Deferred* t_deferred = nullptr;
std::atomic<int> g_violations{0};

void runGuarded(const std::function<void()>& fn) noexcept {
    try {
        fn();
    } catch (...) {
    }
}

void flushDeferred() {
    while (t_deferred) {
        Deferred batch = std::move(*t_deferred);
        delete t_deferred;  // allocated by runOutsideLocks; owned by this thread only
        t_deferred = nullptr;
        for (const auto& fn : batch) runGuarded(fn);
    }
}

}  // namespace

void RankedMutex::lock() {
    if (t_depth > 0 && t_held[t_depth - 1] >= rank_) {
        g_violations.fetch_add(1);
        assert(!"library lock taken out of order");
    }
    mutex_.lock();
    assert(t_depth < kMaxHeld);
    t_held[t_depth++] = rank_;
}

void RankedMutex::unlock() {
    mutex_.unlock();
    if (--t_depth == 0) flushDeferred();
}

void runOutsideLocks(std::function<void()> fn) {
    if (t_depth == 0) {
        runGuarded(fn);
        return;
    }
    if (!t_deferred) t_deferred = new Deferred();
    t_deferred->push_back(std::move(fn));
}

int lockOrderViolations() { return g_violations.load(); }

}  // namespace tarnlink
