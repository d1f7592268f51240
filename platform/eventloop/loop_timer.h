// A component timer on the event loop: Interval, Enabled and OnTimer behave as the
// desktop platform's form timers did (restart on change, 10 ms floor, coalesced ticks).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class EventLoop;
struct TimerEntry;

// Ticks only while Enabled, Interval is not 0 and a handler is set. Setting
// Interval or Enabled to a new value, or setting OnTimer, restarts the count from
// now; setting the value it already has changes nothing (the phase is kept).
// Intervals from 1 to 9 ms run at 10 ms. Ticks fall on the grid of the start time;
// ticks missed while the thread was busy come as one. The handler may destroy
// the timer. Loop thread only; a timer must not outlive its loop.
class LoopTimer {
public:
    static constexpr uint32_t kDefaultInterval = 1000;

    explicit LoopTimer(EventLoop& loop);
    ~LoopTimer();
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

    uint32_t interval() const { return interval_; }
    void setInterval(uint32_t ms);
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    void setOnTimer(std::function<void()> handler);
    // Whether ticks are scheduled (Enabled, Interval > 0 and a handler set).
    bool ticking() const;

private:
    void restart();

    EventLoop& loop_;
    std::shared_ptr<TimerEntry> entry_;
    uint32_t interval_ = kDefaultInterval;
    bool enabled_ = true;
    bool hasHandler_ = false;
};

}  // namespace platform
