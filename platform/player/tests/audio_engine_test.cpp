/*
 * Tests the engine's public calls against a generated tone file. ManualEngineTest uses the silent
 * output with the engine stepped by hand, so positions and sync timings are exact in bytes.
 * ThreadedEngineTest instead lets real threads play the file, paced by the steady clock. Together
 * they cover length and time conversions, play, pause and stop states, seeking, end syncs,
 * spectrum data, file errors, handle lifetime, device setup and volume, and freeing a stream from
 * inside its sync.
 */
#include "platform/player/audio_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/player/tests/mp3_fixture.h"

namespace player {
namespace {

using testing::TempDir;
using testing::ToneSpec;
using testing::WriteToneMp3;

// 8000 Hz stereo: 4 bytes a frame, 32000 bytes a second, 96000 in the file.
constexpr uint64_t kRecordingBytes = 96000;
// One second of the recording in bytes: 8000 frames times 4 bytes.
constexpr uint64_t kBytesPerSecond = 32000;

// Filled by recordSync; calls and channel are atomic because the threaded tests read them while
// another thread writes them.
struct SyncLog {
  std::atomic<int32_t> calls{0};
  std::atomic<uint32_t> channel{0};
  std::thread::id thread;
};

void recordSync(HSYNC, uint32_t channel, uint32_t data, void* user) {
  auto* log = static_cast<SyncLog*>(user);
  // End syncs are expected to carry 0 as their data.
  EXPECT_EQ(data, 0u);
  log->thread = std::this_thread::get_id();
  log->channel = channel;
  ++log->calls;
}

class ManualEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_ = dir_.file("call.mp3");
    WriteToneMp3(recording_, testing::RecordingTone());
    // Device -1 takes the default, which under the null output is the silent device.
    ASSERT_TRUE(engine_.Init(-1, 44100, 0));
  }

  HSTREAM open() {
    const HSTREAM h = engine_.StreamCreateFile(recording_, 0, 0, 0);
    EXPECT_NE(h, 0u) << engine_.ErrorGetCode();
    return h;
  }

  TempDir dir_;
  std::string recording_;
  // With true here, against false in ThreadedEngineTest, time moves only through Step.
  AudioEngine engine_{EngineOptions{EngineOptions::Output::Null, true}};
};

TEST_F(ManualEngineTest, LengthAndConversionsAreExact) {
  const HSTREAM h = open();
  EXPECT_EQ(engine_.ChannelGetLength(h, BASS_POS_BYTE), kRecordingBytes);
  const struct {
    double seconds;
    uint64_t bytes;
  } table[] = {{0.0, 0}, {1.5, 48000}, {3.0, 96000}, {0.0001, 0}, {0.000125, 4}, {2.9999, 95996}};
  for (const auto& row : table) {
    EXPECT_EQ(engine_.ChannelSeconds2Bytes(h, row.seconds), row.bytes) << row.seconds;
    // Only rows whose byte count is exact in seconds are checked in reverse, since the others lost
    // their fraction on the way.
    if (row.seconds * kBytesPerSecond == static_cast<double>(row.bytes)) {
      EXPECT_EQ(engine_.ChannelBytes2Seconds(h, row.bytes), row.seconds);
    }
  }
  EXPECT_EQ(engine_.ChannelSeconds2Bytes(h, -1.0), kBadLength);
  EXPECT_EQ(engine_.ChannelSeconds2Bytes(h, std::nan("")), kBadLength);
  // Mode 1 is not BASS_POS_BYTE and is refused.
  EXPECT_EQ(engine_.ChannelGetLength(h, 1), kBadLength);
}

TEST_F(ManualEngineTest, LengthOfA44kMonoFile) {
  const std::string path = dir_.file("mono.mp3");
  WriteToneMp3(path, {44100, 1, 64, 3.0});
  const HSTREAM h = engine_.StreamCreateFile(path, 0, 0, 0);
  ASSERT_NE(h, 0u);
  // 3 s * 44100 frames * 2 bytes of mono s16 = 264600, which converts back to 3.0 s.
  EXPECT_EQ(engine_.ChannelGetLength(h, BASS_POS_BYTE), 264600u);
  EXPECT_DOUBLE_EQ(engine_.ChannelBytes2Seconds(h, 264600), 3.0);
}

TEST_F(ManualEngineTest, PlayPauseStopFollowTheHeardPosition) {
  const HSTREAM h = open();
  // Each row: action, state after it, heard position after it (bytes).
  enum Action { Play, Pause, Stop, Step500 };
  const struct {
    Action action;
    bool result;
    uint32_t state;
    uint64_t position;
  } table[] = {
      {Step500, true, BASS_ACTIVE_STOPPED, 0},
      {Play, true, BASS_ACTIVE_PLAYING, 0},
      {Step500, true, BASS_ACTIVE_PLAYING, 16000},
      {Play, true, BASS_ACTIVE_PLAYING, 16000},  // already playing: nothing changes
      {Step500, true, BASS_ACTIVE_PLAYING, 32000},
      {Pause, true, BASS_ACTIVE_PAUSED, 32000},
      {Step500, true, BASS_ACTIVE_PAUSED, 32000},
      {Pause, false, BASS_ACTIVE_PAUSED, 32000},
      {Play, true, BASS_ACTIVE_PLAYING, 32000},
      {Step500, true, BASS_ACTIVE_PLAYING, 48000},
      {Stop, true, BASS_ACTIVE_STOPPED, 48000},
      {Step500, true, BASS_ACTIVE_STOPPED, 48000},
      {Pause, false, BASS_ACTIVE_STOPPED, 48000},
      {Play, true, BASS_ACTIVE_PLAYING, 48000},  // resumes where it stopped
      {Step500, true, BASS_ACTIVE_PLAYING, 64000},
  };
  int row = 0;
  for (const auto& t : table) {
    bool result = true;
    switch (t.action) {
      case Play: result = engine_.ChannelPlay(h, false); break;
      case Pause: result = engine_.ChannelPause(h); break;
      case Stop: result = engine_.ChannelStop(h); break;
      case Step500: engine_.Step(500); break;
    }
    // Only Pause rows can return false: pausing while paused or stopped fails with
    // BASS_ERROR_NOPLAY.
    EXPECT_EQ(result, t.result) << "row " << row;
    if (!result) {
      EXPECT_EQ(engine_.ErrorGetCode(), BASS_ERROR_NOPLAY);
    }
    EXPECT_EQ(engine_.ChannelIsActive(h), t.state) << "row " << row;
    EXPECT_EQ(engine_.ChannelGetPosition(h, BASS_POS_BYTE), t.position) << "row " << row;
    ++row;
  }
}

TEST_F(ManualEngineTest, SeekKeepsTheStateAndRejectsPositionsPastTheEnd) {
  const HSTREAM h = open();
  // Seeking while stopped moves the position to 32000 without starting playback.
  ASSERT_TRUE(engine_.ChannelSetPosition(h, engine_.ChannelSeconds2Bytes(h, 1.0), BASS_POS_BYTE));
  EXPECT_EQ(engine_.ChannelGetPosition(h, BASS_POS_BYTE), kBytesPerSecond);
  EXPECT_EQ(engine_.ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  ASSERT_TRUE(engine_.ChannelPlay(h, false));
  engine_.Step(250);
  // 32000 plus 250 ms of 32000 bytes per second gives 40000.
  EXPECT_EQ(engine_.ChannelGetPosition(h, BASS_POS_BYTE), kBytesPerSecond * 5 / 4);
  ASSERT_TRUE(engine_.ChannelSetPosition(h, 2 * kBytesPerSecond, BASS_POS_BYTE));
  EXPECT_EQ(engine_.ChannelIsActive(h), BASS_ACTIVE_PLAYING);
  engine_.Step(500);
  // A seek to 64000 plus 500 ms more gives 80000, and the playing state survived the seek.
  EXPECT_EQ(engine_.ChannelGetPosition(h, BASS_POS_BYTE), kBytesPerSecond * 5 / 2);
  // One frame past the 96000-byte end is refused, while the end itself is accepted.
  EXPECT_FALSE(engine_.ChannelSetPosition(h, kRecordingBytes + 4, BASS_POS_BYTE));
  EXPECT_EQ(engine_.ErrorGetCode(), BASS_ERROR_POSITION);
  EXPECT_TRUE(engine_.ChannelSetPosition(h, kRecordingBytes, BASS_POS_BYTE));
}

TEST_F(ManualEngineTest, EndSyncFiresOnceWhenTheEndIsHeardAndAgainOnReplay) {
  const HSTREAM h = open();
  SyncLog log;
  ASSERT_NE(engine_.ChannelSetSync(h, BASS_SYNC_END, 0, recordSync, &log), 0u);
  // From 2.5 s, 500 ms remain: 490 ms of steps falls short of the end, and 20 more pass it.
  ASSERT_TRUE(engine_.ChannelSetPosition(h, engine_.ChannelSeconds2Bytes(h, 2.5), BASS_POS_BYTE));
  ASSERT_TRUE(engine_.ChannelPlay(h, false));
  engine_.Step(490);
  EXPECT_EQ(log.calls, 0);
  EXPECT_EQ(engine_.ChannelIsActive(h), BASS_ACTIVE_PLAYING);
  engine_.Step(20);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.channel, h);
  EXPECT_EQ(engine_.ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(engine_.ChannelGetPosition(h, BASS_POS_BYTE), kRecordingBytes);
  // A further second of steps while stopped must not repeat the sync.
  engine_.Step(1000);
  EXPECT_EQ(log.calls, 1);
  // Playing at the end ends again at once.
  ASSERT_TRUE(engine_.ChannelPlay(h, false));
  engine_.Step(10);
  EXPECT_EQ(log.calls, 2);
  // A replay from a position reaches the end again.
  ASSERT_TRUE(engine_.ChannelSetPosition(h, engine_.ChannelSeconds2Bytes(h, 2.9), BASS_POS_BYTE));
  ASSERT_TRUE(engine_.ChannelPlay(h, false));
  // From 2.9 s only 100 ms remain, so 200 ms reaches the end and brings the third call.
  engine_.Step(200);
  EXPECT_EQ(log.calls, 3);
}

TEST_F(ManualEngineTest, SpectrumOfTheToneBeingHeardPeaksInItsBin) {
  const HSTREAM h = open();
  // Filled with -1 so that a call which wrote nothing could not pass as silence; the 1024-point
  // transform is read into its 512 magnitudes.
  std::vector<float> fft(512, -1.0f);
  // Nothing heard yet: silence.
  EXPECT_EQ(engine_.ChannelGetData(h, fft.data(), BASS_DATA_FFT1024), 1024u * 4);
  EXPECT_EQ(*std::max_element(fft.begin(), fft.end()), 0.0f);
  ASSERT_TRUE(engine_.ChannelPlay(h, false));
  engine_.Step(500);
  ASSERT_EQ(engine_.ChannelGetData(h, fft.data(), BASS_DATA_FFT1024), 1024u * 4);
  const auto peak = std::max_element(fft.begin(), fft.end());
  EXPECT_EQ(peak - fft.begin(), 128);  // 1 kHz of 8 kHz in 1024 points
  EXPECT_GT(*peak, 0.2f);              // amplitude 0.5 through a Hann window: 0.25
  EXPECT_LT(*peak, 0.27f);
  // The volume is the device's, applied after the analysis.
  ASSERT_TRUE(engine_.SetVolume(0.1f));
  engine_.Step(100);
  engine_.ChannelGetData(h, fft.data(), BASS_DATA_FFT1024);
  EXPECT_GT(fft[128], 0.2f);
  // A flag without an FFT size gives kBadData, and so does a null buffer.
  EXPECT_EQ(engine_.ChannelGetData(h, fft.data(), 1024), kBadData);
  EXPECT_EQ(engine_.ChannelGetData(h, nullptr, BASS_DATA_FFT1024), kBadData);
}

TEST_F(ManualEngineTest, BadFilesFailAtOnceWithTheirCode) {
  const std::string fifo = dir_.file("pipe.mp3");
  // A FIFO with no writer would block an ordinary open for reading, so the 2 s limit below catches
  // a hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir_.file("junk.mp3")) << "junk junk junk";
  const struct {
    std::string path;
    int32_t error;
  } cases[] = {
      {dir_.file("missing.mp3"), BASS_ERROR_FILEOPEN},
      {fifo, BASS_ERROR_FILEOPEN},
      {dir_.path().string(), BASS_ERROR_FILEOPEN},
      {dir_.file("junk.mp3"), BASS_ERROR_FILEFORM},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(engine_.StreamCreateFile(c.path, 0, 0, 0), 0u) << c.path;
    EXPECT_EQ(engine_.ErrorGetCode(), c.error) << c.path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
  }
}

TEST_F(ManualEngineTest, HandlesAreNeverReusedAndDieWithFree) {
  const HSTREAM first = open();
  ASSERT_TRUE(engine_.StreamFree(first));
  const HSTREAM second = open();
  // A freed handle's number is not handed out again, and every call on it fails: play with
  // BASS_ERROR_HANDLE, length with kBadLength, seconds with a negative value.
  EXPECT_NE(second, first);
  EXPECT_FALSE(engine_.ChannelPlay(first, false));
  EXPECT_EQ(engine_.ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(engine_.ChannelIsActive(first), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(engine_.ChannelGetLength(first, BASS_POS_BYTE), kBadLength);
  EXPECT_LT(engine_.ChannelBytes2Seconds(first, 100), 0.0);
  EXPECT_FALSE(engine_.StreamFree(first));

  ASSERT_TRUE(engine_.ChannelPlay(second, false));
  // Free ends the engine: earlier handles die and opening needs a new Init, while numbering
  // continues above the old handles.
  ASSERT_TRUE(engine_.Free());
  EXPECT_EQ(engine_.ChannelIsActive(second), BASS_ACTIVE_STOPPED);
  EXPECT_FALSE(engine_.ChannelPlay(second, false));
  EXPECT_EQ(engine_.StreamCreateFile(recording_, 0, 0, 0), 0u);
  EXPECT_EQ(engine_.ErrorGetCode(), BASS_ERROR_INIT);
  ASSERT_TRUE(engine_.Init(0, 44100, 0));
  EXPECT_GT(open(), second);
}

TEST(AudioEngineInit, DevicesAndSettings) {
  AudioEngine engine{EngineOptions{EngineOptions::Output::Null, false}};
  EXPECT_FALSE(engine.SetVolume(0.5f));
  EXPECT_EQ(engine.ErrorGetCode(), BASS_ERROR_INIT);
  // The null output lists no devices of its own; entry 0 is "No sound", and device 3 is refused.
  EXPECT_EQ(engine.OutputDeviceCount(), 0u);
  DeviceInfo info;
  ASSERT_TRUE(engine.GetDeviceInfo(0, &info));
  EXPECT_EQ(info.name, "No sound");
  EXPECT_FALSE(engine.GetDeviceInfo(1, &info));
  EXPECT_FALSE(engine.Init(3, 44100, 0));
  EXPECT_EQ(engine.ErrorGetCode(), BASS_ERROR_DEVICE);
  ASSERT_TRUE(engine.Init(-1, 44100, 0));  // no real output: the silent one
  EXPECT_FALSE(engine.Init(-1, 44100, 0));
  EXPECT_EQ(engine.ErrorGetCode(), BASS_ERROR_ALREADY);
  // After Init, device 0 carries the BASS_DEVICE_INIT flag.
  ASSERT_TRUE(engine.GetDeviceInfo(0, &info));
  EXPECT_TRUE(info.flags & BASS_DEVICE_INIT);
  // The volume must lie in 0 to 1 inclusive and NaN fails too; the two ends pass just after.
  for (float bad : {-0.1f, 1.5f, std::nanf("")}) {
    EXPECT_FALSE(engine.SetVolume(bad));
    EXPECT_EQ(engine.ErrorGetCode(), BASS_ERROR_ILLPARAM);
  }
  EXPECT_TRUE(engine.SetVolume(0.0f));
  EXPECT_TRUE(engine.SetVolume(1.0f));
}

// Real threads on the silent output, paced by the steady clock.
class ThreadedEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_ = dir_.file("call.mp3");
    WriteToneMp3(recording_, testing::RecordingTone());
    ASSERT_TRUE(engine_.Init(0, 44100, 0));
  }

  // Polls every 5 ms until done or past the limit, so the wait ends soon after the condition
  // holds.
  template <typename Done>
  static bool waitFor(Done done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  TempDir dir_;
  std::string recording_;
  AudioEngine engine_{EngineOptions{EngineOptions::Output::Null, false}};
};

TEST_F(ThreadedEngineTest, EndSyncComesOnceOnTheEngineThread) {
  const HSTREAM h = engine_.StreamCreateFile(recording_, 0, 0, 0);
  ASSERT_NE(h, 0u);
  SyncLog log;
  ASSERT_NE(engine_.ChannelSetSync(h, BASS_SYNC_END, 0, recordSync, &log), 0u);
  ASSERT_TRUE(engine_.ChannelSetPosition(h, engine_.ChannelSeconds2Bytes(h, 2.7), BASS_POS_BYTE));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine_.ChannelPlay(h, false));
  ASSERT_TRUE(waitFor([&] { return log.calls > 0; }, std::chrono::seconds(3)));
  // 0.3 s of sound must have been heard first.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(280));
  // Waits 150 ms more to confirm that the sync does not come a second time.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(log.calls, 1);
  // The sync ran on a thread other than the test's own.
  EXPECT_NE(log.thread, std::this_thread::get_id());
  EXPECT_EQ(engine_.ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(engine_.ChannelGetPosition(h, BASS_POS_BYTE), kRecordingBytes);
}

TEST_F(ThreadedEngineTest, PositionAdvancesWhilePlayingAndFreezesOnPause) {
  const HSTREAM h = engine_.StreamCreateFile(recording_, 0, 0, 0);
  ASSERT_TRUE(engine_.ChannelPlay(h, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint64_t playing = engine_.ChannelGetPosition(h, BASS_POS_BYTE);
  // After 300 ms, more than 100 ms of audio must have been heard, which leaves room for start-up
  // and buffered sound.
  EXPECT_GT(playing, kBytesPerSecond / 10);
  EXPECT_LT(playing, kRecordingBytes);
  ASSERT_TRUE(engine_.ChannelPause(h));
  const uint64_t paused = engine_.ChannelGetPosition(h, BASS_POS_BYTE);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(engine_.ChannelGetPosition(h, BASS_POS_BYTE), paused);
  // The position read right after Pause stays fixed for 100 ms and is not behind the earlier
  // reading.
  EXPECT_GE(paused, playing);
}

// A sync procedure may free its own stream: this must neither deadlock nor
// call it again.
struct SelfFree {
  AudioEngine* engine;
  std::atomic<int32_t> calls{0};
  std::atomic<bool> freed{false};
};

void freeOwnStream(HSYNC, uint32_t channel, uint32_t, void* user) {
  auto* s = static_cast<SelfFree*>(user);
  ++s->calls;
  // freed records whether StreamFree, called from within the sync, returned true.
  s->freed = s->engine->StreamFree(channel);
}

TEST_F(ThreadedEngineTest, SyncMayFreeItsOwnStream) {
  const HSTREAM h = engine_.StreamCreateFile(recording_, 0, 0, 0);
  SelfFree state{&engine_};
  ASSERT_NE(engine_.ChannelSetSync(h, BASS_SYNC_END, 0, freeOwnStream, &state), 0u);
  ASSERT_TRUE(engine_.ChannelSetPosition(h, engine_.ChannelSeconds2Bytes(h, 2.9), BASS_POS_BYTE));
  ASSERT_TRUE(engine_.ChannelPlay(h, false));
  // From 2.9 s the end comes after about 100 ms; the wait ends once StreamFree has returned true.
  ASSERT_TRUE(waitFor([&] { return state.freed.load(); }, std::chrono::seconds(3)));
  // calls stays at 1: the sync is not delivered again after its stream was freed.
  EXPECT_EQ(state.calls, 1);
  EXPECT_FALSE(engine_.ChannelPlay(h, false));
}

TEST_F(ThreadedEngineTest, FreeingAPlayingStreamReturnsPromptly) {
  const HSTREAM h = engine_.StreamCreateFile(recording_, 0, 0, 0);
  SyncLog log;
  engine_.ChannelSetSync(h, BASS_SYNC_END, 0, recordSync, &log);
  ASSERT_TRUE(engine_.ChannelPlay(h, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine_.StreamFree(h));
  // Freeing a playing stream must return within 500 ms, and its end sync must never come, which is
  // checked 100 ms later.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(log.calls, 0);
}

}  // namespace
}  // namespace player
