// Library locks with a fixed acquisition order, and the per-thread queue that holds
// host callbacks until the thread has released its outermost library lock.
#pragma once

#include <functional>
#include <mutex>

namespace tarnlink {

// Locks are taken in increasing rank only.
enum class LockRank : int {
    kUserList = 1,
    kMessageSlots = 2,
    kConnectionTable = 3,
    kConnectionState = 4,
    kConnectionSend = 5,
    kLeaf = 6,  // own record, server timers, socket swap, session
};

class RankedMutex {
public:
    explicit RankedMutex(LockRank rank) : rank_(static_cast<int>(rank)) {}
    RankedMutex(const RankedMutex&) = delete;
    RankedMutex& operator=(const RankedMutex&) = delete;
    void lock();
    void unlock();

private:
    std::mutex mutex_;
    int rank_;
};

// Runs fn at once when this thread holds no library lock, otherwise right after the
// thread releases its outermost one. Exceptions thrown by fn are swallowed.
void runOutsideLocks(std::function<void()> fn);

// Number of out-of-order acquisitions seen in this process (debug builds also abort).
int lockOrderViolations();

}  // namespace tarnlink
