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

// More than limit ms from since to now, across a 32-bit wrap. Signed: a since taken after
// now (another thread re-armed meanwhile) is not overdue.
inline bool overdue(uint32_t now, uint32_t since, uint32_t limit) {
    return static_cast<int32_t>(now - since) > static_cast<int32_t>(limit);
}

}  // namespace tarnlink
