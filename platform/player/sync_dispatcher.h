// Delivers end-of-stream syncs in order, on its own thread (or, when tests
// drive the engine by hand, inside deliverPending on the driving thread).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/player/audio_engine_api.h"

namespace player {

struct SyncCall {
  uint32_t channel = 0;
  HSYNC sync = 0;
  SyncProc proc = nullptr;
  void* user = nullptr;
};

class SyncDispatcher {
 public:
  explicit SyncDispatcher(bool ownThread);
  ~SyncDispatcher();
  SyncDispatcher(const SyncDispatcher&) = delete;
  SyncDispatcher& operator=(const SyncDispatcher&) = delete;

  void post(const SyncCall& call);
  // Drops the channel's undelivered calls; with waitRunning, also waits until
  // a call of that channel being delivered has returned (unless the caller is
  // that call itself).
  void drop(uint32_t channel, bool waitRunning);
  // Without a thread of its own: delivers what is queued, on the caller.
  void deliverPending();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<SyncCall> queue_;
  uint32_t running_ = 0;  // channel whose call is being delivered, 0 if none
  std::thread::id runningOn_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace player
