#include "peerclient/sys/ranked_mutex.h"

#include <atomic>
#include <cassert>
#include <vector>

namespace tarnlink {
namespace {

struct ThreadLocks {
    std::vector<int> held;
    std::vector<std::function<void()>> deferred;
};

thread_local ThreadLocks t_locks;
std::atomic<int> g_violations{0};

void runGuarded(const std::function<void()>& fn) noexcept {
    try {
        fn();
    } catch (...) {
    }
}

}  // namespace

void RankedMutex::lock() {
    if (!t_locks.held.empty() && t_locks.held.back() >= rank_) {
        g_violations.fetch_add(1);
        assert(!"library lock taken out of order");
    }
    mutex_.lock();
    t_locks.held.push_back(rank_);
}

void RankedMutex::unlock() {
    mutex_.unlock();
    t_locks.held.pop_back();
    if (!t_locks.held.empty()) return;
    while (!t_locks.deferred.empty()) {
        std::vector<std::function<void()>> batch;
        batch.swap(t_locks.deferred);
        for (const auto& fn : batch) runGuarded(fn);
    }
}

void runOutsideLocks(std::function<void()> fn) {
    if (t_locks.held.empty()) {
        runGuarded(fn);
    } else {
        t_locks.deferred.push_back(std::move(fn));
    }
}

int lockOrderViolations() { return g_violations.load(); }

}  // namespace tarnlink
