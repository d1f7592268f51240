// Millisecond tick source with 32-bit wrap-around, replaceable by a manual clock in tests.
#pragma once

#include <cstdint>

namespace tarnlink {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t nowMs() = 0;
};

// Monotonic system clock truncated to 32 bits.
class SteadyClock final : public Clock {
public:
    uint32_t nowMs() override;
};

// Elapsed time across a 32-bit wrap.
inline uint32_t elapsed(uint32_t now, uint32_t since) { return now - since; }

}  // namespace tarnlink
