// CPU cost of one minute of 44.1 kHz stereo MP3 played with the spectrum
// running every 33 ms (decode, FFT and drawing on the silent output, driven by
// hand), against a bare libmpg123 decode of the same file.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "audioplayer/visualizer/band_display.h"
#include "platform/player/audio_engine.h"
#include "platform/player/tests/mp3_fixture.h"

namespace {

using player::testing::TempDir;

struct Fixture {
  TempDir dir;
  std::string path = dir.file("minute.mp3");
  // 1.5 kHz lands in the bands the box shows, so bars are drawn.
  Fixture() { player::testing::WriteToneMp3(path, {44100, 2, 128, 60.0, 1500.0, 0.5}); }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The least CPU seconds one pass took, kept for the closing comparison: other load on
// the machine only ever adds to a pass, so the quietest pass is the one to compare.
double bareSeconds = 0;
double playerSeconds = 0;

void keepLeast(double& least, double seconds) {
  if (least == 0 || seconds < least) least = seconds;
}

void BM_BareDecode(benchmark::State& state) {
  const std::string& path = fixture().path;
  mpg123_init();
  std::vector<unsigned char> buffer(1 << 16);
  for (auto _ : state) {
    const double start = processCpuSeconds();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0.0);
    mpg123_open(mh, path.c_str());
    size_t done = 0;
    int64_t bytes = 0;
    for (;;) {
      const int ret = mpg123_read(mh, buffer.data(), buffer.size(), &done);
      bytes += static_cast<int64_t>(done);
      if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT) break;
    }
    benchmark::DoNotOptimize(bytes);
    mpg123_close(mh);
    mpg123_delete(mh);
    keepLeast(bareSeconds, processCpuSeconds() - start);
  }
}
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond);

void BM_PlayWithSpectrum(benchmark::State& state) {
  const std::string& path = fixture().path;
  for (auto _ : state) {
    const double start = processCpuSeconds();
    player::AudioEngine engine{{player::EngineOptions::Output::Null, true}};
    engine.Init(0, 44100, 0);
    audioplayer::TSpectrum spectrum(165, 89);
    spectrum.DrawMode = 1;
    spectrum.BarColor = 0x00FF00;
    spectrum.PeakMarkerColor = 0x0000FF;
    // As in the player: the spectrum stands on a cut of the background picture.
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 269, 154);
    spectrum.SetBackgroundImage(true, picture, 173, 129, 4, 36);
    cairo_surface_destroy(picture);
    cairo_surface_t* box = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 165, 89);
    cairo_t* cr = cairo_create(box);
    const player::HSTREAM h = engine.StreamCreateFile(path, 0, 0, 0);
    engine.ChannelPlay(h, false);
    audioplayer::TFftFrame frame{};
    int64_t drawn = 0;
    while (engine.ChannelIsActive(h) == player::BASS_ACTIVE_PLAYING) {
      engine.Step(33);
      engine.ChannelGetData(h, frame.data(), player::BASS_DATA_FFT1024);
      spectrum.DrawFrame(cr, frame, -120, -10);
      ++drawn;
    }
    benchmark::DoNotOptimize(drawn);
    cairo_destroy(cr);
    cairo_surface_destroy(box);
    keepLeast(playerSeconds, processCpuSeconds() - start);
  }
}
BENCHMARK(BM_PlayWithSpectrum)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  fixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (bareSeconds > 0 && playerSeconds > 0)
    std::printf("one minute (quietest pass): bare decode %.1f ms CPU, playing with spectrum %.1f ms CPU, "
                "ratio %.2f\n",
                bareSeconds * 1e3, playerSeconds * 1e3, playerSeconds / bareSeconds);
  return 0;
}
