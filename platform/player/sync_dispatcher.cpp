/*
 * Queues sync calls under one mutex and delivers them in order, either from a thread started by
 * the constructor or from whoever calls deliverPending. running_ and runningOn_ record the call in
 * progress, so drop can wait for it to finish.
 */
#include "platform/player/sync_dispatcher.h"

#include <algorithm>

namespace player {

SyncDispatcher::SyncDispatcher(bool ownThread) {
  if (ownThread) thread_ = std::thread([this] { run(); });
}

SyncDispatcher::~SyncDispatcher() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SyncDispatcher::post(const SyncCall& call) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    queue_.push_back(call);
  }
  wake_.notify_one();
}

void SyncDispatcher::drop(uint32_t channel, bool waitRunning) {
  std::unique_lock lock(mu_);
  std::erase_if(queue_, [channel](const SyncCall& c) { return c.channel == channel; });
  if (!waitRunning) return;
  // Skips the wait when the caller is the delivering thread, which would otherwise wait on itself
  // forever.
  idle_.wait(lock, [&] {
    return running_ != channel || runningOn_ == std::this_thread::get_id();
  });
}

void SyncDispatcher::deliverPending() {
  std::unique_lock lock(mu_);
  while (!queue_.empty()) {
    const SyncCall call = queue_.front();
    queue_.pop_front();
    running_ = call.channel;
    runningOn_ = std::this_thread::get_id();
    // The lock is released for the callback so that it may post or drop without deadlock.
    lock.unlock();
    call.proc(call.sync, call.channel, 0, call.user);
    lock.lock();
    running_ = 0;
    runningOn_ = {};
    idle_.notify_all();
  }
}

void SyncDispatcher::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    lock.unlock();
    deliverPending();
    lock.lock();
  }
}

}  // namespace player
