/*
 * Runs work on an event loop's thread and blocks the caller until it finishes. It returns false
 * when the loop quits before the work starts. Waiter and posted task share one locked State, which
 * the task's copy of the shared pointer keeps alive after the waiter returns.
 */
#include "host/excel/loop_call.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace halvane {

bool RunOnLoopAndWait(platform::EventLoop& loop, std::function<void()> work) {
  // Already on the loop thread: posting and waiting here would block the loop that has to run the
  // task, so the work runs inline.
  if (loop.isLoopThread()) {
    work();
    return true;
  }
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, finished = false, abandoned = false;
  };
  auto state = std::make_shared<State>();
  loop.post([state, work = std::move(work)] {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      // The waiter has already returned false, so the work is dropped rather than run late.
      if (state->abandoned) return;
      state->started = true;
    }
    // An exception is swallowed so that finished is still set and the waiter wakes.
    try {
      work();
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    state->finished = true;
    state->changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    if (state->finished) return true;
    // A loop that quits drops its tasks: give up unless the work is already under way.
    if (!state->started && loop.quitRequested()) {
      state->abandoned = true;
      return false;
    }
    // Quitting sends no notification, so the wait times out every 50 ms to check quitRequested
    // again.
    state->changed.wait_for(lock, std::chrono::milliseconds(50));
  }
}

}  // namespace halvane
