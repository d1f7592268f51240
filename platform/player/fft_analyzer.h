// Magnitude spectrum of a block of mono samples: periodic Hann window, radix-2
// FFT, |X[k]| * 2/N for the lower half, so a full-scale sine reads about 0.5.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace player {

class FftAnalyzer {
 public:
  // size: a power of two, at least 2.
  explicit FftAnalyzer(int32_t size);

  int32_t size() const { return size_; }
  // in: size samples; out: size/2 magnitudes. Safe to call from several
  // threads at once.
  void magnitudes(std::span<const float> in, std::span<float> out) const;

 private:
  int32_t size_;
  std::vector<float> window_;
  std::vector<int32_t> bitReverse_;
  std::vector<float> stageRe_;
  std::vector<float> stageIm_;
  std::vector<float> twiddleRe_;
  std::vector<float> twiddleIm_;
};

}  // namespace player
