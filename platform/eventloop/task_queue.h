// The thread-safe FIFO of tasks posted to a loop; sequence numbers let a pass
// run only the tasks that were queued when it started.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace platform {

class TaskQueue {
public:
    using Task = std::function<void()>;

    void push(Task task);
    // Sequence number of the newest task ever pushed (0: none yet).
    uint64_t lastSeq() const;
    // The oldest task if its sequence number is at most limit.
    std::optional<Task> popUpTo(uint64_t limit);
    bool hasUpTo(uint64_t limit) const;
    bool empty() const;

private:
    struct Item {
        uint64_t seq;
        Task task;
    };
    mutable std::mutex mutex_;
    std::deque<Item> items_;
    uint64_t lastSeq_ = 0;
};

}  // namespace platform
