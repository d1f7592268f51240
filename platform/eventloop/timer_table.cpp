/*
 * Keeps one loop's timers as shared entries and decides which of them fire. arm sets a clamped
 * period and the first due time. nextDue gives the loop the earliest time to wait for. fireDue
 * runs what is due, ordered by due time and then by creation order. Entries are shared so that a
 * handler can stop, restart or remove any timer, its own included, while the firing loop still
 * holds it; each entry's running flag keeps its handler from firing again while it is on the
 * stack.
 */
#include "platform/eventloop/timer_table.h"

#include <algorithm>
#include <utility>

namespace platform {

uint32_t TimerTable::effectivePeriod(uint32_t intervalMs)
{
    // Zero means no period, and arm then leaves the entry disarmed; any other interval is clamped,
    // so 3 runs at 10.
    if (intervalMs == 0)
        return 0;
    return std::clamp(intervalMs, kMinimumPeriod, kMaximumPeriod);
}

std::shared_ptr<TimerEntry> TimerTable::add()
{
    auto entry = std::make_shared<TimerEntry>();
    entry->order = nextOrder_++;
    entries_.push_back(entry);
    return entry;
}

void TimerTable::remove(const std::shared_ptr<TimerEntry>& entry)
{
    disarm(*entry);
    // The handler may be on the stack right now; the firing loop keeps its own reference.
    entry->handler.reset();
    std::erase(entries_, entry);
}

void TimerTable::arm(TimerEntry& entry, int64_t now, uint32_t intervalMs)
{
    entry.period = effectivePeriod(intervalMs);
    entry.armed = entry.period != 0;
    entry.due = now + entry.period;
}

void TimerTable::disarm(TimerEntry& entry)
{
    entry.armed = false;
}

static bool mayFire(const TimerEntry& entry)
{
    return entry.armed && !entry.running && entry.handler;
}

std::optional<int64_t> TimerTable::nextDue() const
{
    std::optional<int64_t> next;
    for (const auto& entry : entries_)
        if (mayFire(*entry) && (!next || entry->due < *next))
            next = entry->due;
    return next;
}

int TimerTable::fireDue(int64_t now, int64_t limit, const Runner& run)
{
    // The earlier of now and limit lets the caller stop short of now: with now 100 and limit 80,
    // only timers due by 80 fire.
    const int64_t cutoff = std::min(now, limit);
    std::vector<std::shared_ptr<TimerEntry>> due;
    for (const auto& entry : entries_)
        if (mayFire(*entry) && entry->due <= cutoff)
            due.push_back(entry);
    // The due timers are collected and sorted first, so handlers that add or remove entries never
    // disturb an iteration over entries_.
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a->due != b->due ? a->due < b->due : a->order < b->order;
    });

    int fired = 0;
    for (const auto& entry : due) {
        // An earlier handler may have stopped, restarted or removed this one.
        if (!mayFire(*entry) || entry->due > cutoff)
            continue;
        // Missed ticks coalesce into this one; the next stays on the grid of the start.
        const int64_t behind = now - entry->due;
        // Period is nonzero here because mayFire required armed. For due 100, period 10 and now
        // 125: behind is 25, 25/10+1 is 3, and the next due time is 130, so the entry fires once
        // and stays on the grid.
        entry->due += (behind / entry->period + 1) * static_cast<int64_t>(entry->period);
        // The copy keeps the handler alive even when it removes its own entry, which resets
        // entry->handler.
        auto handler = entry->handler;
        entry->running = true;
        // The guard clears running even if run throws, so the timer can fire again later.
        struct Running {
            TimerEntry& entry;
            ~Running() { entry.running = false; }
        } running{*entry};
        ++fired;
        run(*handler);
    }
    return fired;
}

}  // namespace platform
