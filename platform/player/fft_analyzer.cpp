#include "platform/player/fft_analyzer.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace player {

FftAnalyzer::FftAnalyzer(int32_t size) : size_(size) {
  if (size < 2 || (size & (size - 1)) != 0) throw std::invalid_argument("FFT size");
  const double n = size;
  window_.resize(size);
  for (int32_t i = 0; i < size; ++i)
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
  twiddles_.resize(size / 2);
  for (int32_t k = 0; k < size / 2; ++k) {
    const double a = -2.0 * std::numbers::pi * k / n;
    twiddles_[k] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
  }
  bitReverse_.resize(size);
  int32_t bits = 0;
  while ((1 << bits) < size) ++bits;
  for (int32_t i = 0; i < size; ++i) {
    int32_t r = 0;
    for (int32_t b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    bitReverse_[i] = r;
  }
}

void FftAnalyzer::magnitudes(std::span<const float> in, std::span<float> out) const {
  std::vector<std::complex<float>> x(size_);
  for (int32_t i = 0; i < size_; ++i) x[bitReverse_[i]] = {in[i] * window_[i], 0.0f};
  for (int32_t len = 2; len <= size_; len <<= 1) {
    const int32_t half = len / 2;
    const int32_t stride = size_ / len;
    for (int32_t start = 0; start < size_; start += len) {
      for (int32_t k = 0; k < half; ++k) {
        // Written out: the library product checks for infinities on every call.
        const std::complex<float> w = twiddles_[k * stride];
        const std::complex<float> b = x[start + k + half];
        const std::complex<float> t(w.real() * b.real() - w.imag() * b.imag(),
                                    w.real() * b.imag() + w.imag() * b.real());
        x[start + k + half] = x[start + k] - t;
        x[start + k] += t;
      }
    }
  }
  const float scale = 2.0f / static_cast<float>(size_);
  for (int32_t k = 0; k < size_ / 2; ++k) out[k] = std::abs(x[k]) * scale;
}

}  // namespace player
