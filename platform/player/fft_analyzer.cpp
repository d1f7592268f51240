#include "platform/player/fft_analyzer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace player {

namespace {

// One stage's butterflies for a group: a = a + w b, b = a - w b.
inline void butterflies(float* __restrict ar, float* __restrict ai, float* __restrict br,
                        float* __restrict bi, const float* __restrict wre,
                        const float* __restrict wim, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    const float tr = wre[k] * br[k] - wim[k] * bi[k];
    const float ti = wre[k] * bi[k] + wim[k] * br[k];
    br[k] = ar[k] - tr;
    bi[k] = ai[k] - ti;
    ar[k] += tr;
    ai[k] += ti;
  }
}

// The spectrum of the real signal from the half-size complex one Z: with j = half - k,
// even part E = (Z[k] + conj Z[j]) / 2, odd part O = (Z[k] - conj Z[j]) / 2i, X = E + w O.
inline void splitMagnitudes(const float* __restrict re, const float* __restrict im,
                            const float* __restrict wr, const float* __restrict wi,
                            float* __restrict out, int32_t half, float scale) {
  out[0] = std::fabs(re[0] + im[0]) * scale;
  for (int32_t k = 1; k < half; ++k) {
    const int32_t j = half - k;
    const float er = 0.5f * (re[k] + re[j]);
    const float ei = 0.5f * (im[k] - im[j]);
    const float orr = 0.5f * (im[k] + im[j]);
    const float oi = -0.5f * (re[k] - re[j]);
    const float xr = er + wr[k] * orr - wi[k] * oi;
    const float xi = ei + wr[k] * oi + wi[k] * orr;
    out[k] = std::sqrt(xr * xr + xi * xi) * scale;
  }
}

}  // namespace

FftAnalyzer::FftAnalyzer(int32_t size) : size_(size) {
  if (size < 2 || (size & (size - 1)) != 0) throw std::invalid_argument("FFT size");
  const double n = size;
  window_.resize(size);
  for (int32_t i = 0; i < size; ++i)
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
  // w^k = exp(-2 pi i k / size), held as separate real and imaginary parts.
  twiddleRe_.resize(size / 2);
  twiddleIm_.resize(size / 2);
  for (int32_t k = 0; k < size / 2; ++k) {
    const double a = -2.0 * std::numbers::pi * k / n;
    twiddleRe_[k] = static_cast<float>(std::cos(a));
    twiddleIm_[k] = static_cast<float>(std::sin(a));
  }
  // The real input is transformed as size/2 complex points (even samples real,
  // odd ones imaginary), then split into the spectrum of the real signal.
  const int32_t half = size / 2;
  bitReverse_.resize(half);
  int32_t bits = 0;
  while ((1 << bits) < half) ++bits;
  for (int32_t i = 0; i < half; ++i) {
    int32_t r = 0;
    for (int32_t b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    bitReverse_[i] = r;
  }
  // Per stage, the twiddles of its butterflies side by side (the stage of
  // span s starts at s - 1), so the inner loop reads memory in order.
  stageRe_.resize(std::max(half - 1, 0));
  stageIm_.resize(stageRe_.size());
  for (int32_t span = 1; span < half; span <<= 1) {
    for (int32_t k = 0; k < span; ++k) {
      stageRe_[span - 1 + k] = twiddleRe_[k * (size / (2 * span))];
      stageIm_[span - 1 + k] = twiddleIm_[k * (size / (2 * span))];
    }
  }
}

void FftAnalyzer::magnitudes(std::span<const float> in, std::span<float> out) const {
  const int32_t half = size_ / 2;
  // Scratch of the calling thread, grown once to the largest size asked.
  thread_local std::vector<float> re;
  thread_local std::vector<float> im;
  if (static_cast<int32_t>(re.size()) < half) {
    re.resize(half);
    im.resize(half);
  }
  for (int32_t m = 0; m < half; ++m) {
    re[bitReverse_[m]] = in[2 * m] * window_[2 * m];
    im[bitReverse_[m]] = in[2 * m + 1] * window_[2 * m + 1];
  }
  float* const R = re.data();
  float* const I = im.data();
  int32_t firstSpan = 1;
  if (half >= 4) {
    // The first two stages at once: their twiddles are 1 and -i, so each group
    // of four is a radix-4 butterfly without multiplications.
    for (int32_t g = 0; g < half; g += 4) {
      const float b0r = re[g] + re[g + 1], b0i = im[g] + im[g + 1];
      const float b1r = re[g] - re[g + 1], b1i = im[g] - im[g + 1];
      const float b2r = re[g + 2] + re[g + 3], b2i = im[g + 2] + im[g + 3];
      const float b3r = re[g + 2] - re[g + 3], b3i = im[g + 2] - im[g + 3];
      re[g] = b0r + b2r;
      im[g] = b0i + b2i;
      re[g + 2] = b0r - b2r;
      im[g + 2] = b0i - b2i;
      // -i * b3 = (b3i, -b3r)
      re[g + 1] = b1r + b3i;
      im[g + 1] = b1i - b3r;
      re[g + 3] = b1r - b3i;
      im[g + 3] = b1i + b3r;
    }
    firstSpan = 4;
  }
  for (int32_t span = firstSpan; span < half; span <<= 1) {
    const float* wre = stageRe_.data() + span - 1;
    const float* wim = stageIm_.data() + span - 1;
    for (int32_t start = 0; start < half; start += 2 * span)
      butterflies(R + start, I + start, R + start + span, I + start + span, wre, wim, span);
  }
  splitMagnitudes(R, I, twiddleRe_.data(), twiddleIm_.data(), out.data(), half,
                  2.0f / static_cast<float>(size_));
}

}  // namespace player
