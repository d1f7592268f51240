#include "platform/player/history_ring.h"

#include <algorithm>

namespace player {

namespace {
// Covers the longest output buffer plus the largest FFT block at 48 kHz.
constexpr int64_t kSize = 32768;
constexpr int64_t kMask = kSize - 1;
}  // namespace

HistoryRing::HistoryRing() : samples_(kSize, 0.0f) {}

void HistoryRing::reset(int64_t start) {
  validStart_ = start;
  writePos_ = start;
}

void HistoryRing::push(const int16_t* frames, int64_t count, int32_t channels) {
  const float scale = 1.0f / (32768.0f * static_cast<float>(channels));
  // In at most two runs that do not wrap, so the loops stay straight.
  while (count > 0) {
    const int64_t at = writePos_ & kMask;
    const int64_t run = std::min(count, kSize - at);
    float* out = samples_.data() + at;
    if (channels == 2) {
      for (int64_t i = 0; i < run; ++i)
        out[i] = static_cast<float>(int32_t{frames[2 * i]} + frames[2 * i + 1]) * scale;
    } else {
      for (int64_t i = 0; i < run; ++i) {
        int32_t sum = 0;
        for (int32_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
        out[i] = static_cast<float>(sum) * scale;
      }
    }
    frames += run * channels;
    count -= run;
    writePos_ += run;
  }
}

void HistoryRing::read(int64_t end, std::span<float> out) const {
  const int64_t n = static_cast<int64_t>(out.size());
  const int64_t oldest = std::max(writePos_ - kSize, validStart_);
  const int64_t from = std::clamp(end - n, oldest, writePos_);
  const int64_t to = std::clamp(end, from, writePos_);
  // Zeros before what is held and after what was written; the held part in runs.
  std::fill(out.begin(), out.end(), 0.0f);
  for (int64_t pos = from; pos < to;) {
    const int64_t at = pos & kMask;
    const int64_t run = std::min(to - pos, kSize - at);
    std::copy_n(samples_.data() + at, run, out.begin() + (pos - (end - n)));
    pos += run;
  }
}

}  // namespace player
