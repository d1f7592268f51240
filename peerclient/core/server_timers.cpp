/*
 * Keeps ten retry timers, each a remaining-tries count, a start time and an interval, all behind
 * one mutex. A tries value of zero means disarmed. Callers arm a timer and poll fireDue with the
 * current time. They act on the returned firings after the lock is released, and disarm a timer
 * when its answer arrives.
 */
#include "peerclient/core/server_timers.h"

#include "peerclient/sys/clock.h"

namespace tarnlink {

bool ServerTimers::arm(int timer, uint32_t now, uint32_t interval, uint8_t tries) {
    if (timer < 0 || timer >= kCount) return false;
    std::lock_guard lock(mutex_);
    // Restarting from now replaces any count already running.
    timers_[timer] = {tries, now, interval};
    return true;
}

void ServerTimers::armIfDisarmed(int timer, uint32_t now, uint32_t interval, uint8_t tries) {
    std::lock_guard lock(mutex_);
    if (timers_[timer].tries == 0) timers_[timer] = {tries, now, interval};
}

bool ServerTimers::disarm(int timer, uint32_t now) {
    if (timer < 0 || timer >= kCount) return false;
    std::lock_guard lock(mutex_);
    const bool wasArmed = timers_[timer].tries > 0;
    timers_[timer].tries = 0;
    timers_[timer].start = now;
    return wasArmed;
}

void ServerTimers::disarmAll(uint32_t now) {
    std::lock_guard lock(mutex_);
    // The interval is kept; only tries and start reset.
    for (Timer& t : timers_) t = {0, now, t.interval};
}

bool ServerTimers::armed(int timer) {
    std::lock_guard lock(mutex_);
    return timers_[timer].tries > 0;
}

ServerTimers::Firings ServerTimers::fireDue(uint32_t now) {
    Firings out;
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kCount; ++i) {
        Timer& t = timers_[i];
        if (t.tries == 0 || !overdue(now, t.start, t.interval)) continue;
        // Each timer fires at most once per call, so count stays within kCount. Example: a timer
        // armed with tries 3 reports 3, 2, then 1, and is disarmed.
        out.items[out.count++] = {i, t.tries};
        t.start = now;
        --t.tries;
    }
    return out;
}

}  // namespace tarnlink
