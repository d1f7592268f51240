/*
 * Appends each event under the mutex, then wakes every waiter, then runs a copy of the hook with
 * the mutex released. This lets a hook call back into the recorder (events, count, setHook)
 * without deadlocking. Queries return filtered copies of the list, so callers never hold
 * references into it.
 */
#include "peerclient/testing/event_recorder.h"

namespace tarnlink::test {

void EventRecorder::setHook(std::function<void(const RecordedEvent&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void EventRecorder::record(RecordedEvent event) {
    // The hook is copied under the lock, so a concurrent setHook cannot swap it while it runs.
    std::function<void(const RecordedEvent&)> hook;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        hook = hook_;
    }
    cv_.notify_all();
    if (hook) hook(event);
}

std::vector<RecordedEvent> EventRecorder::events(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& e : events_) {
        // An empty name matches every event.
        if (name.empty() || e.name == name) out.push_back(e);
    }
    return out;
}

int EventRecorder::count(const std::string& name) { return static_cast<int>(events(name).size()); }

bool EventRecorder::waitFor(const std::string& name, int wanted, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate recounts from the start of the list, so events recorded before the call count
    // too. Only clear() lowers the count.
    return cv_.wait_for(lock, timeout, [&] {
        int n = 0;
        for (const RecordedEvent& e : events_) n += e.name == name;
        return n >= wanted;
    });
}

// The hook stays set.
void EventRecorder::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

}  // namespace tarnlink::test
