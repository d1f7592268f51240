/*
 * Every method takes the one mutex, so push may run on any thread while the loop thread pops.
 * Sequence numbers start at 1 and rise by one per push, and items are appended under the lock, so
 * the front always holds the smallest.
 */
#include "platform/eventloop/task_queue.h"

#include <utility>

namespace platform {

void TaskQueue::push(Task task)
{
    std::lock_guard lock(mutex_);
    items_.push_back(Item{++lastSeq_, std::move(task)});
}

uint64_t TaskQueue::lastSeq() const
{
    std::lock_guard lock(mutex_);
    return lastSeq_;
}

std::optional<TaskQueue::Task> TaskQueue::popUpTo(uint64_t limit)
{
    std::lock_guard lock(mutex_);
    if (items_.empty() || items_.front().seq > limit)
        return std::nullopt;
    Task task = std::move(items_.front().task);
    items_.pop_front();
    return task;
}

bool TaskQueue::hasUpTo(uint64_t limit) const
{
    std::lock_guard lock(mutex_);
    return !items_.empty() && items_.front().seq <= limit;
}

bool TaskQueue::empty() const
{
    std::lock_guard lock(mutex_);
    return items_.empty();
}

}  // namespace platform
