// The most recent frames written to the output, mixed to mono, by absolute
// stream position, so the spectrum can read what is being heard right now.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace player {

class HistoryRing {
 public:
  HistoryRing();

  // Forgets everything; writing continues at position start.
  void reset(int64_t start);
  void push(const int16_t* frames, int64_t count, int32_t channels);
  // The frames [end - out.size(), end); positions not held read as 0.
  void read(int64_t end, std::span<float> out) const;

 private:
  std::vector<float> samples_;
  int64_t validStart_ = 0;
  int64_t writePos_ = 0;
};

}  // namespace player
