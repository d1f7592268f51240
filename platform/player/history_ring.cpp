#include "platform/player/history_ring.h"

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
  if (channels == 2) {
    for (int64_t i = 0; i < count; ++i)
      samples_[(writePos_ + i) & kMask] =
          static_cast<float>(int32_t{frames[2 * i]} + frames[2 * i + 1]) * scale;
  } else {
    for (int64_t i = 0; i < count; ++i) {
      int32_t sum = 0;
      for (int32_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
      samples_[(writePos_ + i) & kMask] = static_cast<float>(sum) * scale;
    }
  }
  writePos_ += count;
}

void HistoryRing::read(int64_t end, std::span<float> out) const {
  const int64_t n = static_cast<int64_t>(out.size());
  int64_t oldest = writePos_ - kSize;
  if (oldest < validStart_) oldest = validStart_;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t pos = end - n + i;
    out[i] = (pos >= oldest && pos < writePos_) ? samples_[pos & kMask] : 0.0f;
  }
}

}  // namespace player
