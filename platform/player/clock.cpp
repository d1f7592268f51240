/*
 * Real-time clock: monotonic microseconds from the steady clock, and a sleep that returns at once
 * when the duration is zero or negative.
 */
#include "platform/player/clock.h"

#include <chrono>
#include <thread>

namespace player {

int64_t SteadyClock::nowMicros() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SteadyClock::sleepMicros(int64_t micros) {
  if (micros > 0) std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

}  // namespace player
