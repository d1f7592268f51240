/*
 * Checks FftAnalyzer's magnitudes in three ways: against a direct DFT on random noise that uses
 * the same Hann window and 2/n scaling, against a pure sine's known peak and side bins, and by
 * making sure bad sizes throw.
 */
#include "platform/player/fft_analyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace player {
namespace {

std::vector<float> naiveMagnitudes(const std::vector<float>& in) {
  const size_t n = in.size();
  std::vector<float> out(n / 2);
  for (size_t k = 0; k < n / 2; ++k) {
    std::complex<double> sum;
    for (size_t i = 0; i < n; ++i) {
      // The Hann weight is 0 at i = 0 and 1 at i = n/2; scaling by 2/n then maps a windowed sine
      // of amplitude A on a bin to A/2.
      const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
      sum += in[i] * w * std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
    }
    out[k] = static_cast<float>(std::abs(sum) * 2.0 / n);
  }
  return out;
}

TEST(FftAnalyzer, MatchesDirectTransformOfNoise) {
  // A fixed seed keeps the noise the same on every run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  for (int32_t size : {256, 1024}) {
    std::vector<float> in(size);
    for (float& v : in) v = sample(random);
    std::vector<float> fast(size / 2);
    FftAnalyzer(size).magnitudes(in, fast);
    const std::vector<float> slow = naiveMagnitudes(in);
    for (int32_t k = 0; k < size / 2; ++k) EXPECT_NEAR(fast[k], slow[k], 1e-4) << size << " bin " << k;
  }
}

TEST(FftAnalyzer, SineOnABinReadsHalfItsAmplitude) {
  // 1 kHz at 8000 Hz is bin 128 of 1024; the Hann window halves the peak.
  std::vector<float> in(1024);
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 8000.0));
  std::vector<float> out(512);
  FftAnalyzer(1024).magnitudes(in, out);
  EXPECT_NEAR(out[128], 0.25f, 1e-4);
  EXPECT_NEAR(out[127], 0.125f, 1e-4);  // the window's first side bins
  // Bin 100 lies 28 bins from the peak, beyond the window's leakage.
  EXPECT_LT(out[100], 1e-4);
}

TEST(FftAnalyzer, RejectsSizesThatAreNotPowersOfTwo) {
  EXPECT_THROW(FftAnalyzer(1000), std::invalid_argument);
  EXPECT_THROW(FftAnalyzer(1), std::invalid_argument);
}

}  // namespace
}  // namespace player
