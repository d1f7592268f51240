// Plays a real file through a private PulseAudio server's null sink and reads
// the sound back from the sink's monitor.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/player/audio_engine.h"
#include "platform/player/tests/mp3_fixture.h"
#include "platform/player/tests/pulse_server.h"

// libpulse publishes its internal locks with atomics built without the race
// checker's instrumentation; thread-sanitizer builds are told so.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulsecommon-16.1.so\nrace:libpulse.so.0\nrace:libpulse-simple.so.0\n";
}

namespace player {
namespace {

using testing::PulseServer;
using testing::TempDir;

void countSync(HSYNC, uint32_t, uint32_t, void* user) { ++*static_cast<std::atomic<int32_t>*>(user); }

// Records the monitor of the test sink as raw s16 stereo 8000 Hz.
class MonitorRecorder {
 public:
  explicit MonitorRecorder(const std::string& file) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string device = std::string(PulseServer::kSinkName) + ".monitor";
      ::execl("/usr/bin/parec", "parec", "-d", device.c_str(), "--raw", "--format=s16le",
              "--rate=8000", "--channels=2", "--latency-msec=20", file.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~MonitorRecorder() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGINT);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

double loudestRms(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<int16_t> samples;
  int16_t s = 0;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
  double best = 0.0;
  const size_t block = 1600;  // 100 ms of stereo frames
  for (size_t start = 0; start + block <= samples.size(); start += block) {
    double sum = 0.0;
    for (size_t i = start; i < start + block; ++i) sum += double(samples[i]) * samples[i];
    best = std::max(best, std::sqrt(sum / block) / 32768.0);
  }
  return best;
}

class PulsePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<PulseServer>(dir_.path().string());
    if (!server_->started()) GTEST_SKIP() << "no PulseAudio server: " << server_->why();
    mp3_ = dir_.file("call.mp3");
    testing::WriteToneMp3(mp3_, testing::RecordingTone());
    const uint32_t count = engine_.OutputDeviceCount();
    int32_t device = -1;
    for (uint32_t i = 1; i <= count; ++i) {
      DeviceInfo info;
      if (engine_.GetDeviceInfo(i, &info) && info.name == PulseServer::kSinkDescription)
        device = static_cast<int32_t>(i);
    }
    ASSERT_GT(device, 0) << "the test sink is not listed";
    ASSERT_TRUE(engine_.Init(device, 44100, 0));
  }

  // Plays the file's last second and waits for its end; the monitor's
  // loudest 100 ms RMS.
  double playLastSecond(HSTREAM h, std::atomic<int32_t>& ends) {
    const std::string raw = dir_.file("monitor" + std::to_string(++passes_) + ".raw");
    MonitorRecorder recorder(raw);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int32_t before = ends;
    EXPECT_TRUE(engine_.ChannelSetPosition(h, engine_.ChannelSeconds2Bytes(h, 2.0), BASS_POS_BYTE));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine_.ChannelPlay(h, false));
    while (ends == before && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    took_ = std::chrono::steady_clock::now() - start;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder.stop();
    return loudestRms(raw);
  }

  TempDir dir_;
  std::unique_ptr<PulseServer> server_;
  std::string mp3_;
  AudioEngine engine_{EngineOptions{EngineOptions::Output::Pulse, false}};
  std::chrono::steady_clock::duration took_{};
  int32_t passes_ = 0;
};

TEST_F(PulsePlayback, PlaysAFileToTheNullSinkAndEndsAtItsVolume) {
  const HSTREAM h = engine_.StreamCreateFile(mp3_, 0, 0, 0);
  ASSERT_NE(h, 0u);
  std::atomic<int32_t> ends{0};
  ASSERT_NE(engine_.ChannelSetSync(h, BASS_SYNC_END, 0, countSync, &ends), 0u);

  const double full = playLastSecond(h, ends);
  EXPECT_EQ(ends, 1);
  EXPECT_GE(took_, std::chrono::milliseconds(900));  // the last second was heard first
  // The null sink holds up to 2 s of latency of its own.
  EXPECT_LE(took_, std::chrono::milliseconds(4000));
  EXPECT_EQ(engine_.ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(engine_.ChannelGetPosition(h, BASS_POS_BYTE), engine_.ChannelGetLength(h, BASS_POS_BYTE));
  // A 0.5 amplitude sine has an RMS of about 0.35.
  EXPECT_GT(full, 0.2);

  ASSERT_TRUE(engine_.SetVolume(0.5f));
  const double half = playLastSecond(h, ends);
  EXPECT_EQ(ends, 2);
  EXPECT_NEAR(half / full, 0.5, 0.05);
}

TEST_F(PulsePlayback, TheDefaultOutputIsTheServersSinkWhenOneAnswers) {
  AudioEngine automatic;  // output chosen at Init: PulseAudio when a server answers
  ASSERT_TRUE(automatic.Init(-1, 44100, 0));
  DeviceInfo info;
  ASSERT_TRUE(automatic.GetDeviceInfo(1, &info));
  EXPECT_EQ(info.name, PulseServer::kSinkDescription);
  EXPECT_EQ(info.flags, BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT | BASS_DEVICE_INIT);
  ASSERT_TRUE(automatic.GetDeviceInfo(0, &info));
  EXPECT_EQ(info.flags, BASS_DEVICE_ENABLED);
}

}  // namespace
}  // namespace player
