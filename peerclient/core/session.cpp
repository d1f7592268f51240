#include "peerclient/core/session.h"

namespace tarnlink {

bool Session::waitStop(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, period, [this] { return stopping(); });
}

void Session::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stop_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
}

void Session::spawn(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(body));
}

std::vector<std::thread> Session::join() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    std::vector<std::thread> self;
    for (std::thread& t : threads) {
        if (t.get_id() == std::this_thread::get_id()) {
            self.push_back(std::move(t));
        } else if (t.joinable()) {
            t.join();
        }
    }
    return self;
}

}  // namespace tarnlink
