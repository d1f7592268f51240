// The control on the real engine (silent output, real threads) and the GLib
// loop: play windows of a real file and wait, bounded, for their end.
#include <gtest/gtest.h>

#include <chrono>

#include "audioplayer/control/quarn_audio_play.h"
#include "platform/eventloop/glib_event_loop.h"
#include "platform/player/audio_engine.h"
#include "platform/player/tests/mp3_fixture.h"
#include "platform/player/tests/pulse_server.h"

// libpulse publishes its internal locks with atomics built without the race
// checker's instrumentation; thread-sanitizer builds are told so.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulsecommon-16.1.so\nrace:libpulse.so.0\nrace:libpulse-simple.so.0\n";
}

namespace audioplayer {
namespace {

class PlaybackIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    mp3_ = dir_.file("call.mp3");
    player::testing::WriteToneMp3(mp3_, player::testing::RecordingTone());
    ASSERT_TRUE(control_.InitPlayer(""));
    control_.FOnAudioSyncStop = [this] { ++events_; };
  }

  // Runs the loop until the end event or the limit; the time it took.
  std::chrono::milliseconds runUntilEnd(std::chrono::milliseconds limit) {
    const int64_t start = loop_.now();
    loop_.runUntil([&] { return events_ > 0 || loop_.now() - start > limit.count(); });
    return std::chrono::milliseconds(loop_.now() - start);
  }

  player::testing::TempDir dir_;
  std::string mp3_;
  player::AudioEngine engine_{{player::EngineOptions::Output::Null, false}};
  platform::GlibEventLoop loop_;
  TQuarnAudioPlay control_{engine_, loop_};
  int32_t events_ = 0;
};

TEST_F(PlaybackIntegration, AOneSecondWindowEndsWithinTheNextTicks) {
  ASSERT_TRUE(control_.PlayMP3(mp3_, 1, 1));
  const auto took = runUntilEnd(std::chrono::milliseconds(2500));
  EXPECT_EQ(events_, 1);
  EXPECT_GE(took, std::chrono::milliseconds(900));
  // The end is seen at the first tick after it, so the time shown may run past the window.
  const std::string label = control_.form().RxLabel_Time.caption;
  EXPECT_TRUE(label == "00:01  /  00:01" || label == "00:02  /  00:01") << label;
}

TEST_F(PlaybackIntegration, TheWholeFileEndsThroughTheStreamsEnd) {
  ASSERT_TRUE(control_.PlayMP3(mp3_, 0, -1));
  ASSERT_TRUE(control_.form().MMSlider1.enabled);
  EXPECT_EQ(control_.form().MMSlider1.MaxValue(), 3000);
  const auto took = runUntilEnd(std::chrono::milliseconds(5000));
  EXPECT_EQ(events_, 1);
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_FALSE(control_.form().RzBitBtn_Play.enabled);
}

TEST_F(PlaybackIntegration, FilesThatAreNotPlayableFailAtOnce) {
  EXPECT_FALSE(control_.PlayMP3(dir_.file("missing.mp3"), 0, -1));
  EXPECT_FALSE(control_.PlayMP3(dir_.file(""), 0, -1));
  EXPECT_FALSE(control_.timerRunning());
}

TEST(PulseIntegration, InitPlayerChoosesTheSinkByNameAndPlaysThroughIt) {
  player::testing::TempDir dir;
  player::testing::PulseServer server(dir.path().string());
  if (!server.started()) GTEST_SKIP() << "no PulseAudio server: " << server.why();
  const std::string mp3 = dir.file("call.mp3");
  player::testing::WriteToneMp3(mp3, player::testing::RecordingTone());

  player::AudioEngine engine{{player::EngineOptions::Output::Pulse, false}};
  platform::GlibEventLoop loop;
  TQuarnAudioPlay control(engine, loop);
  ASSERT_TRUE(control.InitPlayer("Quarn"));
  std::string chosen;
  for (uint32_t i = 0; i <= engine.OutputDeviceCount(); ++i) {
    player::DeviceInfo info;
    if (engine.GetDeviceInfo(i, &info) && (info.flags & player::BASS_DEVICE_INIT)) chosen = info.name;
  }
  EXPECT_EQ(chosen, player::testing::PulseServer::kSinkDescription);

  int32_t events = 0;
  control.FOnAudioSyncStop = [&] { ++events; };
  ASSERT_TRUE(control.PlayMP3(mp3, 2, 1));
  const int64_t start = loop.now();
  // A tick after the window, plus up to 2 s that the null sink holds.
  loop.runUntil([&] { return events > 0 || loop.now() - start > 5000; });
  EXPECT_EQ(events, 1);
}

}  // namespace
}  // namespace audioplayer
