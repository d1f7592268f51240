/*
 * Keeps one TimerTable entry per LoopTimer, taken at construction and removed at destruction.
 * Every change of interval, enablement or handler goes through restart, which disarms first and
 * re-arms from now only when all three allow ticking. Setting a value the timer already has
 * returns before restart, so the phase is kept.
 */
#include "platform/eventloop/loop_timer.h"

#include <utility>

#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/timer_table.h"

namespace platform {

LoopTimer::LoopTimer(EventLoop& loop) : loop_(loop), entry_(loop.timerTable().add()) {}

LoopTimer::~LoopTimer()
{
    loop_.timerTable().remove(entry_);
}

void LoopTimer::setInterval(uint32_t ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    restart();
}

void LoopTimer::setEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    restart();
}

void LoopTimer::setOnTimer(std::function<void()> handler)
{
    hasHandler_ = static_cast<bool>(handler);
    // An empty function leaves no handler in the entry, which keeps the timer from arming.
    entry_->handler = hasHandler_ ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
    restart();
}

bool LoopTimer::ticking() const
{
    return entry_->armed;
}

void LoopTimer::restart()
{
    TimerTable::disarm(*entry_);
    if (enabled_ && interval_ != 0 && hasHandler_)
        loop_.timerTable().arm(*entry_, loop_.now(), interval_);
}

}  // namespace platform
