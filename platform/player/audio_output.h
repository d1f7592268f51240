// One playback stream to a device: frames of interleaved s16 go in, and the
// output tells how many of them are still to be heard.
#pragma once

#include <cstdint>

namespace player {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual bool open(int32_t rate, int32_t channels) = 0;
  // Frames that fit without blocking (at least one chunk's worth where the
  // device cannot say).
  virtual int64_t writable() = 0;
  // Blocks until every frame is accepted; false when the device failed.
  virtual bool write(const int16_t* frames, int64_t count) = 0;
  // Frames written but not yet heard.
  virtual int64_t delay() = 0;
  // Drops everything not yet heard.
  virtual void flush() = 0;
  // Blocks until everything written has been heard.
  virtual void drain() = 0;
};

}  // namespace player
