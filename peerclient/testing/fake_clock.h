// A manual millisecond clock for tests; any start value, including just before the wrap.
#pragma once

#include <atomic>

#include "peerclient/sys/clock.h"

namespace tarnlink::test {

class FakeClock final : public Clock {
public:
    explicit FakeClock(uint32_t start = 0) : now_(start) {}
    uint32_t nowMs() override { return now_.load(); }
    void advance(uint32_t ms) { now_.fetch_add(ms); }
    void set(uint32_t ms) { now_.store(ms); }

private:
    std::atomic<uint32_t> now_;
};

}  // namespace tarnlink::test
