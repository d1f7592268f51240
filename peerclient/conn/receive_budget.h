// The bytes all memory transfers of a process may announce for their receive buffers
// together: a transfer that does not fit is not started, so a few peers cannot make this
// side allocate gigabytes. Shared by the connection tables made from one setting.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarnlink {

class ReceiveBudget {
public:
    explicit ReceiveBudget(uint64_t limit) : limit_(limit) {}
    // True when n more bytes fit; they are then held until released.
    bool reserve(uint64_t n) {
        uint64_t used = used_.load();
        do {
            if (n > limit_ || used > limit_ - n) return false;
        } while (!used_.compare_exchange_weak(used, used + n));
        return true;
    }
    void release(uint64_t n) { used_.fetch_sub(n); }
    uint64_t used() const { return used_.load(); }

private:
    const uint64_t limit_;
    std::atomic<uint64_t> used_{0};
};

}  // namespace tarnlink
