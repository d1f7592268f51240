/*
 * Drives TQuarnAudioPlay against a fake engine that records each call as text and a fake loop
 * whose time moves only through advance(). Tests can therefore check the exact engine calls, the
 * button states, the sliders and the time label after each step. The fixture's play() opens a
 * window and drops its setup calls. hear() sets a fake stream's byte position to a time, which the
 * control reads at its next one-second progress tick. Stream handles count from 1 in creation
 * order, and lastHandle_ mirrors that count.
 */
#include "audioplayer/control/quarn_audio_play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audioplayer/control/tests/bmp_fixture.h"
#include "audioplayer/control/tests/fake_audio_engine.h"
#include "audioplayer/control/time_text.h"
#include "platform/eventloop/fake_event_loop.h"

namespace audioplayer {
namespace {

using testing::FakeAudioEngine;
using Calls = std::vector<std::string>;
// The seek offsets expected below imply 32000 bytes per second; for example, a start at 10 s is
// expected as ChannelSetPosition(...,320000).
constexpr uint64_t kBps = FakeAudioEngine::kBytesPerSecond;

class PlayerTest : public ::testing::Test {
 protected:
  // Counts window ends, so tests can check that an end is raised exactly once or not at all.
  void SetUp() override { player_->FOnAudioSyncStop = [this] { ++events_; }; }

  // Enabled state of (replay, play, pause, stop) as "1011".
  std::string buttons() const {
    const PlayerForm& f = player_->form();
    std::string s;
    for (const BitmapButton* b : {&f.RzBitBtn_RePlay, &f.RzBitBtn_Play, &f.RzBitBtn_Pause, &f.RzBitBtn_Stop})
      s += b->enabled ? '1' : '0';
    return s;
  }
  // The recorded calls, without the spectrum's data requests.
  Calls calls() {
    Calls c = engine_.takeCalls();
    // A prefix test: rfind at position 0 matches only strings that begin with the text. The
    // spectrum timer issues ChannelGetData far more often than the one-second progress tick, so
    // these calls are dropped to keep the call lists stable.
    std::erase_if(c, [](const std::string& s) { return s.rfind("ChannelGetData", 0) == 0; });
    return c;
  }
  // Plays a window of a new stream; its handle (the fake counts from 1).
  player::HSTREAM play(int32_t from = 0, int32_t length = -1) {
    EXPECT_TRUE(player_->PlayMP3("call.mp3", from, length));
    // Drops the open sequence, so a test sees only the calls its own steps cause.
    engine_.takeCalls();
    return ++lastHandle_;
  }
  void hear(player::HSTREAM h, double seconds) {
    // Rounds to whole bytes; for example, 61.5 s becomes 1968000.
    engine_.stream(h)->position = static_cast<uint64_t>(std::llround(seconds * kBps));
  }
  const Slider& progress() const { return player_->form().MMSlider1; }
  const std::string& timeLabel() const { return player_->form().RxLabel_Time.caption; }

  platform::FakeEventLoop loop_;
  FakeAudioEngine engine_;
  // Held by pointer so a test can destroy the control midway. It is declared after loop_ and
  // engine_, so it is destroyed before both of them.
  std::unique_ptr<TQuarnAudioPlay> player_ = std::make_unique<TQuarnAudioPlay>(engine_, loop_);
  int32_t events_ = 0;
  player::HSTREAM lastHandle_ = 0;
};

TEST(MinutesSeconds, PadsToTwoDigitsAndLetsMinutesGrow) {
  const std::pair<int64_t, const char*> table[] = {
      {0, "00:00"}, {61, "01:01"}, {125, "02:05"}, {3599, "59:59"}, {6000, "100:00"}};
  for (auto [seconds, text] : table) EXPECT_EQ(MinutesSeconds(seconds), text);
}

// The whole file is 125.7 s long, as maxValue 125700 shows; the slider counts milliseconds and Tag
// holds the start in seconds. A length of -1 plays the whole file and ignores the start. A window
// running past the end is cut at it: 100 with 60 leaves 25.7 s, so MaxValue is 25700 and
// AudioLength truncates it to 25. A start of 125 with 5 leaves 0.7 s, which is 700 and AudioLength
// 0.
TEST_F(PlayerTest, PlayWindowTable) {
  const struct {
    int32_t from, length;
    int32_t tag;
    int32_t maxValue;
    uint64_t seekBytes;
    int32_t audioLength;
    const char* label;
  } table[] = {
      {0, -1, 0, 125700, 0, 125, "00:00  /  02:05"},
      {10, -1, 0, 125700, 0, 125, "00:00  /  02:05"},  // whole file, start ignored
      {200, 30, 0, 30000, 0, 30, "00:00  /  00:30"},   // start past the end: from 0
      {100, 60, 100, 25700, 100 * kBps, 25, "00:00  /  00:25"},
      {125, 5, 125, 700, 125 * kBps, 0, "00:00  /  00:00"},
      {10, 0, 10, 0, 10 * kBps, 0, "00:00  /  00:00"},
      {-5, 10, 0, 10000, 0, 10, "00:00  /  00:10"},  // a negative start plays from 0
  };
  for (const auto& row : table) {
    ASSERT_TRUE(player_->PlayMP3("call.mp3", row.from, row.length));
    // The rows call PlayMP3 directly rather than through play(), so the handle count is kept here.
    const player::HSTREAM h = ++lastHandle_;
    EXPECT_EQ(progress().Tag, row.tag) << row.from << "," << row.length;
    // A tolerance of one millisecond covers rounding when a byte length becomes milliseconds.
    EXPECT_NEAR(progress().MaxValue(), row.maxValue, 1) << row.from << "," << row.length;
    EXPECT_EQ(engine_.stream(h)->position, row.seekBytes) << row.from << "," << row.length;
    EXPECT_EQ(player_->AudioLength(), row.audioLength) << row.from << "," << row.length;
    EXPECT_EQ(timeLabel(), row.label);
    EXPECT_EQ(progress().Position(), 0);
    EXPECT_TRUE(progress().enabled);
    EXPECT_EQ(buttons(), "1011");
    EXPECT_TRUE(player_->timerRunning());
  }
}

TEST_F(PlayerTest, PlayFreesThePreviousStreamThenSetsUpAndStartsTheNewOne) {
  ASSERT_TRUE(player_->PlayMP3("a.mp3", 0, -1));
  engine_.takeCalls();
  player_->SetAudioVolume(80);
  ASSERT_TRUE(player_->PlayMP3("b.mp3", 10, 20));
  // The order matters: the old stream is stopped and freed before the new one opens. The volume
  // held from the slider (0.80) is applied before the seek to 10 s, and the end sync is set before
  // playing.
  EXPECT_EQ(calls(), (Calls{"ChannelStop(1)", "StreamFree(1)", "StreamCreateFile(b.mp3)",
                            "SetVolume(0.80)", "ChannelSetPosition(2,320000)", "ChannelSetSync(2)",
                            "ChannelPlay(2)"}));
  EXPECT_EQ(player_->AudioFileName(), "b.mp3");
}

TEST_F(PlayerTest, FailedOpenShowsTheFreedState) {
  ASSERT_TRUE(player_->PlayMP3("a.mp3", 0, -1));
  engine_.createFails = true;
  EXPECT_FALSE(player_->PlayMP3("missing.mp3", 0, -1));
  // The name is kept even though the open failed.
  EXPECT_EQ(player_->AudioFileName(), "missing.mp3");
  EXPECT_EQ(buttons(), "0000");
  EXPECT_FALSE(progress().enabled);
  EXPECT_FALSE(player_->timerRunning());
  engine_.takeCalls();
  // With no stream, both calls are ignored and ticks raise no event.
  player_->RePlay();
  player_->Continue();
  loop_.advance(3000);
  EXPECT_EQ(calls(), Calls{});
  EXPECT_EQ(events_, 0);
}

// Matching is by substring and case-sensitive: "quarn" finds nothing. No match, an empty text and
// an empty list all fall back to Init(-1). The second listed name is expected as Init(2), so the
// indices shown count from 1. Free always comes first, and a failing Init makes the result false.
TEST_F(PlayerTest, InitPlayerPicksTheFirstDeviceWhoseNameHoldsTheText) {
  const struct {
    std::vector<std::string> devices;
    std::string wanted;
    std::vector<int32_t> failing;
    bool result;
    Calls calls;
  } table[] = {
      {{"Speakers", "Quarn Audio USB", "Quarn Audio 2"}, "Quarn", {}, true, {"Free", "Init(2)"}},
      {{"Speakers", "Quarn Audio USB"}, "quarn", {}, true, {"Free", "Init(-1)"}},
      {{"Speakers", "Quarn Audio USB"}, "", {}, true, {"Free", "Init(-1)"}},
      {{}, "Quarn", {}, true, {"Free", "Init(-1)"}},
      {{"Speakers", "Quarn Audio USB"}, "Quarn", {2}, false, {"Free", "Init(2)"}},
  };
  for (const auto& row : table) {
    engine_.devices = row.devices;
    engine_.failingInit = row.failing;
    EXPECT_EQ(player_->InitPlayer(row.wanted), row.result) << row.wanted;
    EXPECT_EQ(calls(), row.calls) << row.wanted;
  }
}

TEST_F(PlayerTest, ButtonStatesFollowTheSteps) {
  enum Step { Create, Play, Pause, Continue, Stop, Replay, EndByProgress, EndByStream, Free };
  const struct {
    Step step;
    // The button order is replay, play, pause, stop. Playing enables all but play; pausing enables
    // all but pause; a stop or any end leaves only replay enabled.
    const char* buttons;  // replay, play, pause, stop
  } table[] = {
      {Create, "0000"},   {Play, "1011"},          {Pause, "1101"}, {Continue, "1011"},
      {Stop, "1000"},     {Replay, "1011"},        {EndByProgress, "1000"}, {Replay, "1011"},
      {EndByStream, "1000"}, {Replay, "1011"},     {Free, "0000"},
  };
  player::HSTREAM h = 0;
  for (const auto& row : table) {
    switch (row.step) {
      case Create: break;
      case Play: h = play(); break;
      case Pause: player_->Pause(); break;
      case Continue: player_->Continue(); break;
      case Stop: player_->Stop(); break;
      case Replay: player_->RePlay(); break;
      case EndByProgress:
        // 125.7 s is the whole file's end, which the tick sees as the window's end.
        hear(h, 125.7);
        loop_.advance(1000);
        break;
      case EndByStream:
        engine_.endStreamOnItsThread(h);
        loop_.advance(1000);
        break;
      case Free: player_->ChannelFree(); break;
    }
    EXPECT_EQ(buttons(), std::string(row.buttons)) << "step " << row.step;
  }
}

TEST_F(PlayerTest, MembersOfDisabledButtonsDoNothing) {
  play();
  // Member functions check their button's enabled state, so each disabled action makes no engine
  // call. After a free, a second ChannelFree also does nothing.
  player_->Continue();  // playing: the play button is off
  EXPECT_EQ(calls(), Calls{});
  player_->ChannelFree();
  EXPECT_EQ(calls(), (Calls{"ChannelStop(1)", "StreamFree(1)"}));
  player_->Pause();
  player_->Stop();
  player_->RePlay();
  player_->Continue();
  player_->ChannelFree();
  EXPECT_EQ(calls(), Calls{});
}

TEST_F(PlayerTest, ProgressTickMovesTheSliderAndTheLabel) {
  const player::HSTREAM h = play(10, 100);
  // The window starts at 10 s, so 71.5 s heard is 61500 ms on the slider. AudioPosition truncates
  // that to 61 s, and the label shows 61 s as "01:01" against 100 s as "01:40".
  hear(h, 71.5);  // 61.5 s into the window
  // The tick comes every 1000 ms: at 999 ms nothing has moved yet.
  loop_.advance(999);
  EXPECT_EQ(progress().Position(), 0);
  loop_.advance(1);
  EXPECT_EQ(progress().Position(), 61500);
  EXPECT_EQ(player_->AudioPosition(), 61);
  EXPECT_EQ(timeLabel(), "01:01  /  01:40");
  EXPECT_EQ(events_, 0);
}

TEST_F(PlayerTest, WindowEndThroughProgressStopsAndRaisesTheEventOnce) {
  const player::HSTREAM h = play(20, 5);
  // 25.2 s is past the window's end at 20 + 5 = 25 s. The tick stops the stream, stops the timer,
  // resets and disables the slider, and raises the event once; later ticks add nothing.
  hear(h, 25.2);
  loop_.advance(1000);
  EXPECT_EQ(events_, 1);
  EXPECT_EQ(calls(), Calls{"ChannelStop(1)"});
  EXPECT_FALSE(player_->timerRunning());
  EXPECT_EQ(progress().Position(), 0);
  EXPECT_FALSE(progress().enabled);
  loop_.advance(5000);
  EXPECT_EQ(events_, 1);
  EXPECT_EQ(engine_.stream(h)->state, player::BASS_ACTIVE_STOPPED);
}

TEST_F(PlayerTest, CycleModeReplaysTheWindowInsteadOfEnding) {
  player_->SetCyclePlayMode(true);
  const player::HSTREAM h = play(20, 5);
  // Reaching exactly 25 s already counts as the end. In cycle mode the tick stops, seeks back to
  // the 20 s start (640000 bytes), plays and reapplies the default volume of 50. No end event is
  // raised.
  hear(h, 25);
  loop_.advance(1000);
  EXPECT_EQ(events_, 0);
  EXPECT_EQ(calls(), (Calls{"ChannelStop(1)", "ChannelSetPosition(1,640000)", "ChannelPlay(1)",
                            "SetVolume(0.50)"}));
  EXPECT_EQ(buttons(), "1011");
  EXPECT_TRUE(player_->timerRunning());
}

TEST_F(PlayerTest, EmptyWindowStopsAtEveryTickAndRestartsInCycleMode) {
  // A zero-length window is already at its end, so the first tick ends it.
  play(10, 0);
  loop_.advance(1000);
  EXPECT_EQ(events_, 1);
  EXPECT_FALSE(player_->timerRunning());
  player_->SetCyclePlayMode(true);
  player_->RePlay();
  engine_.takeCalls();
  loop_.advance(3000);
  EXPECT_EQ(events_, 1);
  const Calls made = calls();
  // In cycle mode each of the three ticks stops and restarts the empty window, and none of them
  // raises an event.
  EXPECT_EQ(std::count(made.begin(), made.end(), "ChannelPlay(1)"), 3);
  EXPECT_EQ(std::count(made.begin(), made.end(), "ChannelStop(1)"), 3);
}

TEST_F(PlayerTest, StreamEndFromTheEngineThreadIsNoticedAtTheNextTick) {
  const player::HSTREAM h = play();
  // The end sync arrives on the engine's thread, but only the tick acts on it. The tick after play
  // falls at 1000 ms, so nothing happens at 999 ms.
  loop_.advance(500);
  hear(h, 30);
  engine_.endStreamOnItsThread(h);
  loop_.advance(499);
  EXPECT_EQ(events_, 0);
  loop_.advance(1);
  EXPECT_EQ(events_, 1);
  EXPECT_EQ(buttons(), "1000");  // replay unchanged
  EXPECT_FALSE(player_->timerRunning());
}

TEST_F(PlayerTest, OneControlsEndDoesNotEndAnothersWindow) {
  TQuarnAudioPlay other(engine_, loop_);
  int32_t otherEvents = 0;
  other.FOnAudioSyncStop = [&] { ++otherEvents; };
  const player::HSTREAM a = play();
  ASSERT_TRUE(other.PlayMP3("b.mp3", 0, -1));
  // The second control's stream takes the next handle.
  const player::HSTREAM b = a + 1;
  TQuarnAudioPlay third(engine_, loop_);  // creating a control ends nothing either
  // Only the control that owns stream b sees this end.
  engine_.endStreamOnItsThread(b);
  loop_.advance(1000);
  EXPECT_EQ(otherEvents, 1);
  EXPECT_EQ(events_, 0);
  EXPECT_TRUE(player_->timerRunning());
}

TEST_F(PlayerTest, PositionAndVolumePutsMoveOnlyTheSliders) {
  const player::HSTREAM h = play(0, 30);
  // SetAudioPosition takes seconds and clamps to the 30 s window, so 10000 becomes 30000 ms. These
  // puts only move sliders and make no engine calls.
  player_->SetAudioPosition(10000);
  EXPECT_EQ(progress().Position(), 30000);
  EXPECT_EQ(player_->AudioPosition(), 30);
  player_->SetAudioPosition(12);
  EXPECT_EQ(progress().Position(), 12000);
  player_->SetAudioVolume(150);
  EXPECT_EQ(player_->AudioVolume(), 100);
  player_->SetAudioVolume(-5);
  EXPECT_EQ(player_->AudioVolume(), 0);
  player_->SetAudioVolume(100);
  EXPECT_EQ(calls(), Calls{});
  hear(h, 3);
  loop_.advance(1000);  // the tick puts the stream's position back
  EXPECT_EQ(progress().Position(), 3000);
  player_->Pause();
  player_->Continue();
  // Continue plays and then reapplies the slider's volume, here 1.00 from the last put.
  EXPECT_EQ(calls(), (Calls{"ChannelPause(1)", "ChannelPlay(1)", "SetVolume(1.00)"}));
}

TEST_F(PlayerTest, DraggingTheProgressSliderSeeksWithinTheWindow) {
  const player::HSTREAM h = play(10, 60);
  // A user move of 5000 ms in a window starting at 10 s seeks to 15 s, which is 480000 bytes.
  // While playing, the stream is paused, sought, given the volume and played again.
  player_->form().MMSlider1.UserMoveTo(5000);
  EXPECT_EQ(calls(), (Calls{"ChannelPause(1)", "ChannelSetPosition(1,480000)", "SetVolume(0.50)",
                            "ChannelPlay(1)"}));
  EXPECT_TRUE(player_->timerRunning());

  player_->Pause();
  engine_.takeCalls();
  player_->form().MMSlider1.UserMoveTo(20000);
  // While paused the seek (to 30 s, 960000) happens without playing again, so the stream stays
  // paused and the timer stays off.
  EXPECT_EQ(calls(), (Calls{"ChannelPause(1)", "ChannelSetPosition(1,960000)"}));
  EXPECT_EQ(engine_.stream(h)->state, player::BASS_ACTIVE_PAUSED);
  EXPECT_FALSE(player_->timerRunning());

  player_->Continue();
  engine_.takeCalls();
  player_->form().MMSlider1.UserMoveTo(60000);  // to the end: the window stops
  // A move to the window's end seeks to 70 s (2240000) and then ends the window exactly as a tick
  // would: stop, replay only, one event.
  EXPECT_EQ(calls(), (Calls{"ChannelPause(1)", "ChannelSetPosition(1,2240000)", "ChannelStop(1)"}));
  EXPECT_EQ(engine_.stream(h)->state, player::BASS_ACTIVE_STOPPED);
  EXPECT_EQ(buttons(), "1000");
  EXPECT_EQ(events_, 1);
}

TEST_F(PlayerTest, DraggingTheVolumeSliderSetsTheVolumeAndCodeChangesDoNot) {
  play();
  player_->form().MMSlider2.UserMoveTo(25);
  EXPECT_EQ(calls(), Calls{"SetVolume(0.25)"});
  // The same through the mouse: a click at the left end of the groove.
  player_->input().mouse(MouseKind::Down, 33, 195);
  player_->input().mouse(MouseKind::Up, 33, 195);
  EXPECT_EQ(calls(), Calls{"SetVolume(0.00)"});
  // A click on the enabled pause button pauses.
  player_->input().mouse(MouseKind::Down, 100, 140);
  player_->input().mouse(MouseKind::Up, 100, 140);
  EXPECT_EQ(calls(), Calls{"ChannelPause(1)"});
  // Programmatic changes fire only OnChange, not OnTrack, so they reach no engine call.
  player_->form().MMSlider2.SetPosition(75);
  player_->form().MMSlider1.SetPosition(1000);
  EXPECT_EQ(calls(), Calls{});
}

TEST_F(PlayerTest, SpectrumIsDrawnOnlyWhilePlaying) {
  engine_.fft.assign(512, 0.0f);
  engine_.fft[25] = 0.061f;  // band 20: level 30, the first visible bar
  // No stream is open yet, so the spectrum requests no data.
  loop_.advance(100);
  EXPECT_EQ(engine_.takeCalls(), Calls{});
  const player::HSTREAM h = play();
  int32_t invalidated = 0;
  player_->OnInvalidate = [&](const Rect& r) {
    ++invalidated;
    EXPECT_EQ(r, (Rect{4, 36, 165, 89}));
  };
  // One spectrum tick requests the stream's data and invalidates only the paint frame's rectangle.
  loop_.advance(33);
  EXPECT_EQ(engine_.takeCalls(), Calls{"ChannelGetData(" + std::to_string(h) + ")"});
  EXPECT_EQ(invalidated, 1);
  cairo_surface_t* box = player_->paintFrameSurface();
  const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(box));
  const int32_t stride = cairo_image_surface_get_stride(box) / 4;
  EXPECT_EQ(px[60 * stride + 2], 0xFF00FF00u);  // inside band 20's bar (rows 49..78)
  // Pausing stops the spectrum's requests.
  player_->Pause();
  engine_.takeCalls();
  loop_.advance(100);
  EXPECT_EQ(engine_.takeCalls(), Calls{});
}

TEST_F(PlayerTest, ChannelFreeResetsEverything) {
  // With no stream, freeing makes no engine call.
  player_->ChannelFree();
  EXPECT_EQ(calls(), Calls{});
  play();
  player_->ChannelFree();
  EXPECT_EQ(calls(), (Calls{"ChannelStop(1)", "StreamFree(1)"}));
  EXPECT_EQ(buttons(), "0000");
  EXPECT_FALSE(progress().enabled);
  EXPECT_FALSE(player_->timerRunning());
}

TEST_F(PlayerTest, AStreamLostToReinitialisationEndsQuietly) {
  play();
  engine_.devices = {};
  // The control's handle is now gone from the engine. At the next tick the label keeps its last
  // text, no end event is raised, and everything turns off.
  ASSERT_TRUE(player_->InitPlayer(""));  // frees every stream of the engine
  const std::string label = timeLabel();
  loop_.advance(1000);
  EXPECT_EQ(timeLabel(), label);
  EXPECT_EQ(events_, 0);
  EXPECT_EQ(buttons(), "0000");
  EXPECT_FALSE(player_->timerRunning());
}

TEST_F(PlayerTest, DestructionFreesTheStreamAndStopsTheTimers) {
  play();
  // Destruction frees the stream, and no timer fires after it.
  player_.reset();
  EXPECT_EQ(calls(), (Calls{"ChannelStop(1)", "StreamFree(1)"}));
  loop_.advance(5000);
  EXPECT_EQ(calls(), Calls{});
}

TEST_F(PlayerTest, LoadedPictureBecomesTheBackgroundOfTheSpectrum) {
  testing::TempDir dir;
  const std::string bmp = dir.file("back.BMP");
  testing::WriteBlocksBmp(bmp, 173, 129);  // red, green / blue, white quarters
  ASSERT_TRUE(player_->LoadPictureFromFille(bmp));
  // The box sits at (4, 36) of the 173 x 129 image: its (10, 10) is image
  // (14, 46), in the red quarter; its (150, 60) is image (154, 96), white.
  EXPECT_EQ(player_->spectrum().backgroundBitmap().pixel(10, 10), 0xFFFF0000u);
  EXPECT_EQ(player_->spectrum().backgroundBitmap().pixel(150, 60), 0xFFFFFFFFu);

  // The same picture object given to another control gives the same pixels.
  TQuarnAudioPlay other(engine_, loop_);
  // The picture is shared by pointer, so both controls hold the same object.
  other.SetBackGround(player_->BackGround());
  EXPECT_EQ(other.BackGround().get(), player_->BackGround().get());
  EXPECT_EQ(other.spectrum().backgroundBitmap().pixel(150, 60), 0xFFFFFFFFu);

  // A failed load throws and leaves the earlier background in place.
  EXPECT_THROW(player_->LoadPictureFromFille(dir.file("missing.bmp")), std::runtime_error);
  EXPECT_THROW(player_->LoadPictureFromFille(dir.file("back.xyz")), std::runtime_error);
  EXPECT_EQ(player_->spectrum().backgroundBitmap().pixel(10, 10), 0xFFFF0000u);
}

TEST_F(PlayerTest, WidthOrHeightPutsArrangeTheHeldSize) {
  // The held size overrides the put: 300 comes back as 182, and the paint frame, the spectrum's
  // bitmap and the paint surface all follow the new layout.
  player_->SetWidth(300);
  EXPECT_EQ(player_->Width(), 182);
  const PlayerForm& f = player_->form();
  EXPECT_EQ(f.PaintFrame.bounds, (Rect{4, 36, 170, 127}));
  EXPECT_EQ(player_->spectrum().frameBitmap().width(), 170);
  EXPECT_EQ(player_->spectrum().frameBitmap().height(), 127);
  EXPECT_EQ(cairo_image_surface_get_height(player_->paintFrameSurface()), 127);
  player_->SetHeight(10);
  EXPECT_EQ(player_->Height(), 240);
  EXPECT_EQ(f.BackImageRes.bounds, (Rect{0, 0, 178, 162}));
}

}  // namespace
}  // namespace audioplayer
