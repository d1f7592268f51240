// A playback stream on a PulseAudio sink through the simple API, with about
// 100 ms of buffer so that pause and seek answer quickly.
#pragma once

#include <string>

#include "platform/player/audio_output.h"

struct pa_simple;

namespace player {

class PulseOutput final : public AudioOutput {
 public:
  // sink: the sink's name, empty for the server's default sink.
  explicit PulseOutput(std::string sink) : sink_(std::move(sink)) {}
  ~PulseOutput() override;
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  bool open(int32_t rate, int32_t channels) override;
  int64_t writable() override;
  bool write(const int16_t* frames, int64_t count) override;
  int64_t delay() override;
  void flush() override;
  void drain() override;

 private:
  std::string sink_;
  pa_simple* stream_ = nullptr;
  int32_t rate_ = 0;
  int32_t channels_ = 0;
};

}  // namespace player
