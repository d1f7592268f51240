// One login's threads and their stop token. Stopping joins every thread except the
// calling one, which is handed back to be joined later (a thread never joins itself).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnlink {

class Session {
public:
    bool stopping() const { return stop_.load(std::memory_order_acquire); }
    // Waits up to `period`; true when the session was stopped.
    bool waitStop(std::chrono::milliseconds period);
    void requestStop();
    // Runs body on a new thread of this session.
    void spawn(std::function<void()> body);
    // Joins the session's threads; returns the calling thread's own handle if it is one of them.
    std::vector<std::thread> join();

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::thread> threads_;
};

}  // namespace tarnlink
