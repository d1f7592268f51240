/*
 * Runs a login's worker threads and coordinates their shutdown through one mutex and condition
 * variable. spawn records each thread with shared done and muted flags. requestStop wakes waitStop
 * callers. join waits a bounded time, joins the finished workers and hands back the rest.
 */
#include "peerclient/core/session.h"

#include "peerclient/sys/event_mute.h"

namespace tarnlink {

bool Session::waitStop(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, period, [this] { return stopping(); });
}

void Session::requestStop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so a waiter between its predicate check and its wait cannot miss the
        // notify.
        stop_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
}

void Session::spawn(std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto muted = std::make_shared<std::atomic<bool>>(false);
    // Holding the lock until push_back means the worker's done store, which needs this lock,
    // always finds its entry listed.
    std::lock_guard lock(mutex_);
    // The session outlives the body's end: body holds it until this wrapper is gone.
    std::thread thread([this, done, muted, body = std::move(body)] {
        setThreadEventMute(muted.get());
        body();
        {
            std::lock_guard doneLock(mutex_);
            done->store(true);
        }
        cv_.notify_all();
    });
    threads_.push_back({std::move(thread), std::move(done), std::move(muted)});
}

std::vector<Session::Worker> Session::join(std::chrono::milliseconds limit) {
    std::vector<Worker> threads;
    {
        std::unique_lock lock(mutex_);
        const auto self = std::this_thread::get_id();
        cv_.wait_for(lock, limit, [&] {
            for (const Worker& w : threads_) {
                // The caller's own entry is skipped, since it cannot finish while waiting here.
                if (!w.done->load() && w.thread.get_id() != self) return false;
            }
            return true;
        });
        threads.swap(threads_);
    }
    std::vector<Worker> left;
    for (Worker& w : threads) {
        const bool self = w.thread.get_id() == std::this_thread::get_id();
        if (w.done->load() && !self) {
            w.thread.join();
            continue;
        }
        if (!self) w.muted->store(true, std::memory_order_release);
        left.push_back(std::move(w));
    }
    return left;
}

}  // namespace tarnlink
