// The timers of one loop and when they are due: the tick rules shared by every
// loop backend (floor, grid phase, coalescing, no re-entry, removal while firing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

struct TimerEntry {
    uint32_t period = 0;  // effective ms; meaningful while armed
    bool armed = false;
    bool running = false;  // its handler is on the stack
    int64_t due = 0;
    uint64_t order = 0;    // creation order, breaks ties between equal due times
    std::shared_ptr<const std::function<void()>> handler;
};

class TimerTable {
public:
    static constexpr uint32_t kMinimumPeriod = 10;
    static constexpr uint32_t kMaximumPeriod = 0x7FFFFFFF;
    // Runs one handler, dealing with what escapes it.
    using Runner = std::function<void(const std::function<void()>&)>;

    // The period a requested interval runs at (0: none).
    static uint32_t effectivePeriod(uint32_t intervalMs);

    std::shared_ptr<TimerEntry> add();
    void remove(const std::shared_ptr<TimerEntry>& entry);
    void arm(TimerEntry& entry, int64_t now, uint32_t intervalMs);
    static void disarm(TimerEntry& entry);

    // Earliest due time among timers that may fire (armed, handler not running).
    std::optional<int64_t> nextDue() const;
    // Fires, in due order, each timer that may fire and was due at min(now, limit),
    // at most once each. Returns how many fired.
    int fireDue(int64_t now, int64_t limit, const Runner& run);

private:
    std::vector<std::shared_ptr<TimerEntry>> entries_;
    uint64_t nextOrder_ = 0;
};

}  // namespace platform
