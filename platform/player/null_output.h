// The silent output: a 50 ms buffer emptied at the stream's rate by a clock,
// so positions, pacing and the end of a stream behave as on a real device.
#pragma once

#include "platform/player/audio_output.h"
#include "platform/player/clock.h"

namespace player {

class NullOutput final : public AudioOutput {
 public:
  explicit NullOutput(Clock& clock) : clock_(clock) {}

  bool open(int32_t rate, int32_t channels) override;
  int64_t writable() override;
  bool write(const int16_t* frames, int64_t count) override;
  int64_t delay() override;
  void flush() override;
  void drain() override;

 private:
  void consume();

  Clock& clock_;
  int64_t rate_ = 0;
  int64_t capacity_ = 0;
  int64_t buffered_ = 0;
  int64_t lastMicros_ = 0;
  int64_t credit_ = 0;  // frame-microseconds not yet worth a whole frame
};

}  // namespace player
