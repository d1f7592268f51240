/*
 * Plays s16 little-endian audio through a blocking PulseAudio simple stream: open builds the
 * stream on the named sink or the default one, write blocks in the library until the server takes
 * the bytes, and delay turns the reported latency into frames for position tracking.
 */
#include "platform/player/pulse_output.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace player {

namespace {
constexpr int32_t kTargetMillis = 100;
constexpr int32_t kChunkMillis = 10;
}  // namespace

PulseOutput::~PulseOutput() {
  if (stream_) pa_simple_free(stream_);
}

bool PulseOutput::open(int32_t rate, int32_t channels) {
  if (stream_) pa_simple_free(stream_);
  stream_ = nullptr;
  rate_ = rate;
  channels_ = channels;
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = static_cast<uint32_t>(rate);
  spec.channels = static_cast<uint8_t>(channels);
  if (!pa_sample_spec_valid(&spec)) return false;
  pa_buffer_attr attr{};
  // -1 leaves maxlength, prebuf, minreq and fragsize to the server; only tlength, the target fill,
  // is set to 100 ms worth of bytes.
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetMillis * 1000, &spec));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  stream_ = pa_simple_new(nullptr, "player", PA_STREAM_PLAYBACK,
                          sink_.empty() ? nullptr : sink_.c_str(), "playback", &spec, nullptr,
                          &attr, &error);
  return stream_ != nullptr;
}

// A fixed 10 ms of frames whatever the fill; pacing comes from write blocking, not from this
// figure.
int64_t PulseOutput::writable() { return rate_ * kChunkMillis / 1000; }

bool PulseOutput::write(const int16_t* frames, int64_t count) {
  if (!stream_) return false;
  int error = 0;
  return pa_simple_write(stream_, frames, static_cast<size_t>(count) * channels_ * 2, &error) == 0;
}

int64_t PulseOutput::delay() {
  if (!stream_) return 0;
  int error = 0;
  const pa_usec_t usec = pa_simple_get_latency(stream_, &error);
  if (usec == static_cast<pa_usec_t>(-1)) return 0;
  // Microseconds to frames: 100000 µs at 8000 Hz gives 800.
  return static_cast<int64_t>(usec * static_cast<uint64_t>(rate_) / 1000000);
}

void PulseOutput::flush() {
  int error = 0;
  if (stream_) pa_simple_flush(stream_, &error);
}

void PulseOutput::drain() {
  int error = 0;
  if (stream_) pa_simple_drain(stream_, &error);
}

}  // namespace player
