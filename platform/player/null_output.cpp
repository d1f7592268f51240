/*
 * Simulates a playback device that makes no sound: open sizes a 50 ms buffer, write fills it, and
 * consume drains it by the clock's elapsed microseconds times the rate, so writable, delay and
 * drain follow real time. Fractions of a frame carry over in credit_ from one call to the next.
 */
#include "platform/player/null_output.h"

#include <algorithm>

namespace player {

namespace {
constexpr int64_t kBufferMillis = 50;
constexpr int64_t kMicros = 1000000;
}  // namespace

bool NullOutput::open(int32_t rate, int32_t) {
  if (rate <= 0) return false;
  rate_ = rate;
  // At 8000 Hz this is 8000 * 50 / 1000 = 400 frames; the max keeps a very low rate from giving
  // zero room.
  capacity_ = std::max<int64_t>(1, rate_ * kBufferMillis / 1000);
  buffered_ = 0;
  credit_ = 0;
  lastMicros_ = clock_.nowMicros();
  return true;
}

void NullOutput::consume() {
  const int64_t now = clock_.nowMicros();
  credit_ += (now - lastMicros_) * rate_;
  lastMicros_ = now;
  const int64_t frames = credit_ / kMicros;
  credit_ %= kMicros;
  buffered_ -= std::min(frames, buffered_);
  // An idle device earns no credit for later writes.
  if (buffered_ == 0) credit_ = 0;
}

int64_t NullOutput::writable() {
  consume();
  return capacity_ - buffered_;
}

bool NullOutput::write(const int16_t*, int64_t count) {
  while (count > 0) {
    const int64_t room = writable();
    if (room == 0) {
      clock_.sleepMicros(std::max<int64_t>(1000, (count - room) * kMicros / rate_ / 4));
      continue;
    }
    // Restarts the clock when the buffer was empty, so idle time before this write is not counted
    // as playback.
    if (buffered_ == 0) lastMicros_ = clock_.nowMicros();
    const int64_t n = std::min(room, count);
    buffered_ += n;
    count -= n;
  }
  return true;
}

int64_t NullOutput::delay() {
  consume();
  return buffered_;
}

void NullOutput::flush() {
  buffered_ = 0;
  credit_ = 0;
}

void NullOutput::drain() {
  while (delay() > 0) clock_.sleepMicros(std::max<int64_t>(1000, buffered_ * kMicros / rate_));
}

}  // namespace player
