// One login's threads and their stop token. Stopping waits a bounded time: a thread still
// inside a host callback then is not waited for; it is handed back to be joined once done,
// raises no further events, and owns (shares) what it still uses. A thread never joins itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnlink {

class Session {
public:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        std::shared_ptr<std::atomic<bool>> muted;
    };

    bool stopping() const { return stop_.load(std::memory_order_acquire); }
    // Waits up to `period`; true when the session was stopped.
    bool waitStop(std::chrono::milliseconds period);
    void requestStop();
    // Runs body on a new thread of this session; body must keep the session alive.
    void spawn(std::function<void()> body);
    // Joins the threads that end within `limit`; returns the others, muted, and the calling
    // thread's own when it is one (not muted: it raises what its own call leads to).
    std::vector<Worker> join(std::chrono::milliseconds limit);

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Worker> threads_;
};

}  // namespace tarnlink
