/*
 * Runs one audio stream on the engine at a time and keeps the form in step with it. PlayMP3 opens
 * a file and plays a window of it: the window's start in seconds is kept in MMSlider1.Tag, its
 * length in FPlaySeconds, and MMSlider1's position is milliseconds into the window. While playing,
 * MP3Timer_ ticks each second to move the slider and time label and to notice the window's end,
 * either the slider reaching its maximum or IsPlaying cleared by the engine's end sync;
 * TimerRender_ draws the spectrum every 33 ms. setButtons keeps the enabled buttons matching what
 * can be done, and the public Pause, Stop, RePlay and Continue pass through those same buttons.
 */
#include "audioplayer/control/quarn_audio_play.h"

#include <algorithm>
#include <cmath>

#include "audioplayer/control/time_text.h"

namespace audioplayer {

namespace {

constexpr int32_t kSpectrumX = -120;
constexpr int32_t kSpectrumY = -10;
constexpr int32_t kPaintLeft = 4;
constexpr int32_t kPaintTop = 36;
constexpr const char* kTimeSeparator = "  /  ";

}  // namespace

TQuarnAudioPlay::TQuarnAudioPlay(player::IAudioEngine& engine, platform::EventLoop& loop)
    : engine_(engine), TimerRender_(loop), MP3Timer_(loop) {
  // ActiveFormCreate.
  form_.SetWidth(182);
  form_.SetHeight(240);
  form_.SetConstraints(182, 182, 240, 240);

  // ArrangeControls has not run yet, so the spectrum takes the paint box's designed size, 165 by
  // 89; SetWidth and SetHeight resize it later.
  FSpectrum = std::make_unique<TSpectrum>(form_.PaintFrame.bounds.width,
                                          form_.PaintFrame.bounds.height);
  FSpectrum->DrawMode = 1;
  FSpectrum->ShowPeaks = true;
  FSpectrum->BackColor = 0;
  FSpectrum->BarColor = 0x00FF00;
  FSpectrum->PeakMarkerColor = 0x0000FF;
  FSpectrum->BarFallStep = 3;
  FSpectrum->PeakFallStep = 1;
  FSpectrum->BarWidth = 5;
  // Both helpers use FSpectrum, so they must come after it exists.
  resizePaintSurface();
  cutSpectrumBackground();

  form_.RzBitBtn_RePlay.onClick = [this] { RzBitBtn_RePlayClick(); };
  form_.RzBitBtn_Play.onClick = [this] { RzBitBtn_PlayClick(); };
  form_.RzBitBtn_Pause.onClick = [this] { RzBitBtn_PauseClick(); };
  form_.RzBitBtn_Stop.onClick = [this] { RzBitBtn_StopClick(); };
  form_.MMSlider1.OnTrack = [this] { MMSlider1Track(); };
  form_.MMSlider2.OnTrack = [this] { MMSlider2Track(); };

  TimerRender_.setInterval(33);
  TimerRender_.setOnTimer([this] { TimerRenderTimer(); });
  // MP3Timer_ stays off until PlayMP3 or a play button starts it.
  MP3Timer_.setEnabled(false);
  MP3Timer_.setInterval(1000);
  MP3Timer_.setOnTimer([this] { MP3TimerTimer(); });
}

TQuarnAudioPlay::~TQuarnAudioPlay() {
  // The timers stop first, so no tick reaches the engine while the stream is being freed.
  MP3Timer_.setEnabled(false);
  TimerRender_.setEnabled(false);
  if (FChannel != 0) {
    if (engine_.ChannelIsActive(FChannel) == player::BASS_ACTIVE_PLAYING)
      engine_.ChannelStop(FChannel);
    // After this returns the engine calls no sync of the stream, so IsPlaying
    // may go with this object.
    engine_.StreamFree(FChannel);
    IsPlaying = false;
    FChannel = 0;
  }
}

// user is the control's own IsPlaying, passed by PlayMP3; clearing it is all this does, and
// MP3TimerTimer acts on it at its next tick.
void TQuarnAudioPlay::AudioEndSyncProc(player::HSYNC, uint32_t, uint32_t, void* user) {
  static_cast<std::atomic<bool>*>(user)->store(false);
}

bool TQuarnAudioPlay::InitPlayer(const std::string& sPlayDeviceName) {
  // The engine is freed first, so InitPlayer can be called again to move to another device.
  // Devices 1 to the count are tried in turn, and the first whose name contains sPlayDeviceName is
  // used; an empty name or no match falls back to -1, the engine's default device, at 44100 Hz.
  engine_.Free();
  const uint32_t count = engine_.OutputDeviceCount();
  for (uint32_t i = 1; i <= count; ++i) {
    player::DeviceInfo info;
    // A device whose details cannot be read gets an empty name, so it never matches a non-empty
    // request.
    if (!engine_.GetDeviceInfo(i, &info)) info.name.clear();
    if (!sPlayDeviceName.empty() && info.name.find(sPlayDeviceName) != std::string::npos)
      return engine_.Init(static_cast<int32_t>(i), 44100, 0);
  }
  return engine_.Init(-1, 44100, 0);
}

bool TQuarnAudioPlay::PlayMP3(const std::string& MP3FileName, int32_t nFromSec, int32_t nLength) {
  FAudioFileName = MP3FileName;
  if (FChannel != 0) {
    engine_.ChannelStop(FChannel);
    engine_.StreamFree(FChannel);
  }
  // Set before the sync is attached, so the end sync finds it true; on failure showFreedState
  // clears it again.
  IsPlaying = true;
  FChannel = engine_.StreamCreateFile(MP3FileName, 0, 0, 0);
  if (FChannel == 0) {
    // The previous stream is gone: show so, rather than controls for nothing.
    showFreedState();
    return false;
  }
  applyVolume();
  form_.MMSlider1.SetPosition(0);
  form_.MMSlider1.enabled = true;

  const double total =
      engine_.ChannelBytes2Seconds(FChannel, engine_.ChannelGetLength(FChannel, player::BASS_POS_BYTE));
  FPlaySeconds = total;
  // A start past the end, or before the beginning, plays from the beginning.
  const int32_t start = (nFromSec > total || nFromSec < 0) ? 0 : nFromSec;
  // A negative nLength ignores nFromSec and plays the whole file from 0. With a 200.5 s file,
  // nFromSec 30 and nLength 60 give Tag 30, FPlaySeconds 60 and a slider maximum of 60000; nLength
  // 500 gives min(170.5, 500) = 170.5 and a maximum of 170500.
  if (nLength < 0) {
    form_.MMSlider1.Tag = 0;
    seekToSeconds(0);
  } else {
    form_.MMSlider1.Tag = start;
    FPlaySeconds = std::min(total - start, static_cast<double>(nLength));
    seekToSeconds(start);
  }
  form_.MMSlider1.SetMaxValue(static_cast<int32_t>(std::trunc(FPlaySeconds * 1000)));

  // Attached before playing, so that even a very short file's end is seen.
  engine_.ChannelSetSync(FChannel, player::BASS_SYNC_END, 0, AudioEndSyncProc, &IsPlaying);
  engine_.ChannelPlay(FChannel, false);

  FTotalTimeText = MinutesSeconds(static_cast<int64_t>(std::trunc(FPlaySeconds)));
  form_.RxLabel_Time.caption = "00:00" + std::string(kTimeSeparator) + FTotalTimeText;
  MP3Timer_.setEnabled(true);
  setButtons(Buttons::Playing);
  return true;
}

void TQuarnAudioPlay::MP3TimerTimer() {
  if (FChannel == 0) return;
  const uint64_t position = engine_.ChannelGetPosition(FChannel, player::BASS_POS_BYTE);
  // kBadLength marks a failed position query; it becomes -1, which the next test treats as a lost
  // stream.
  const double heard = position == player::kBadLength ? -1.0 : engine_.ChannelBytes2Seconds(FChannel, position);
  if (heard < 0) {
    // The stream is gone under us (the engine was re-initialised): nothing to
    // show any more, and no window that could end.
    engine_.StreamFree(FChannel);
    FChannel = 0;
    showFreedState();
    return;
  }
  // Position inside the window: with Tag 30 and 45.7 s heard, elapsed is 15.7 s, so the slider
  // goes to 15700 (clamped to 0 and the maximum) and the label shows 15 s, never less than 0.
  const double elapsed = heard - form_.MMSlider1.Tag;
  form_.MMSlider1.SetPosition(static_cast<int32_t>(
      std::clamp(std::trunc(elapsed * 1000), 0.0, static_cast<double>(form_.MMSlider1.MaxValue()))));
  // Reaching the maximum stops the stream, and that clears IsPlaying, so the block below handles
  // the window's end in this same tick.
  if (form_.MMSlider1.Position() == form_.MMSlider1.MaxValue()) RzBitBtn_StopClick();
  const int64_t shown = std::max<int64_t>(0, static_cast<int64_t>(std::trunc(elapsed)));
  form_.RxLabel_Time.caption = MinutesSeconds(shown) + kTimeSeparator + FTotalTimeText;

  // The end sync also clears IsPlaying when the file ends before the slider reaches its maximum.
  // Without cycle mode, the buttons, timer and slider are settled before FOnAudioSyncStop runs, so
  // its handler sees the ended state and may start another file.
  if (!IsPlaying) {
    if (FCyclePlayMode) {
      RzBitBtn_RePlayClick();
    } else {
      setButtons(Buttons::WindowEnded);
      MP3Timer_.setEnabled(false);
      form_.MMSlider1.SetPosition(0);
      form_.MMSlider1.enabled = false;
      if (FOnAudioSyncStop) FOnAudioSyncStop();
    }
  }
}

void TQuarnAudioPlay::TimerRenderTimer() {
  // Nothing is drawn unless the stream is playing, so a paused or stopped stream leaves its last
  // frame on the paint surface.
  if (engine_.ChannelIsActive(FChannel) != player::BASS_ACTIVE_PLAYING) return;
  TFftFrame frame{};
  engine_.ChannelGetData(FChannel, frame.data(), player::BASS_DATA_FFT1024);
  cairo_t* dc = cairo_create(paintSurface_.get());
  FSpectrum->DrawFrame(dc, frame, kSpectrumX, kSpectrumY);
  cairo_destroy(dc);
  // The surface is flushed so that its pixels are complete before the container redraws the paint
  // box from them.
  cairo_surface_flush(paintSurface_.get());
  if (OnInvalidate) OnInvalidate(form_.PaintFrame.bounds);
}

void TQuarnAudioPlay::RzBitBtn_RePlayClick() {
  if (FChannel == 0) return;
  IsPlaying = true;
  // Replay starts the window over from its start, Tag, and IsPlaying is set again so a later end
  // sync can clear it; RzBitBtn_PlayClick instead resumes where the stream was paused.
  seekToSeconds(form_.MMSlider1.Tag);
  engine_.ChannelPlay(FChannel, false);
  applyVolume();
  MP3Timer_.setEnabled(true);
  form_.MMSlider1.enabled = true;
  setButtons(Buttons::Playing);
}

void TQuarnAudioPlay::RzBitBtn_PlayClick() {
  if (FChannel == 0) return;
  engine_.ChannelPlay(FChannel, false);
  applyVolume();
  MP3Timer_.setEnabled(true);
  setButtons(Buttons::Playing);
}

void TQuarnAudioPlay::RzBitBtn_PauseClick() {
  if (FChannel == 0) return;
  engine_.ChannelPause(FChannel);
  // The one-second timer stops with the stream, so a paused window is not seen to end until play
  // resumes.
  MP3Timer_.setEnabled(false);
  setButtons(Buttons::Paused);
}

void TQuarnAudioPlay::RzBitBtn_StopClick() {
  if (FChannel == 0) return;
  // IsPlaying is cleared first, so when MP3TimerTimer calls this it falls into its end-of-window
  // branch.
  IsPlaying = false;
  engine_.ChannelStop(FChannel);
  MP3Timer_.setEnabled(false);
  form_.MMSlider1.enabled = false;
  form_.MMSlider1.SetPosition(0);
  setButtons(Buttons::Stopped);
}

// Pause, Stop, RePlay and Continue obey the same enabled states as the form's buttons, so a call
// the buttons would refuse does nothing.
void TQuarnAudioPlay::Pause() {
  if (form_.RzBitBtn_Pause.enabled) RzBitBtn_PauseClick();
}

void TQuarnAudioPlay::Stop() {
  if (form_.RzBitBtn_Stop.enabled) RzBitBtn_StopClick();
}

void TQuarnAudioPlay::RePlay() {
  if (form_.RzBitBtn_RePlay.enabled) RzBitBtn_RePlayClick();
}

void TQuarnAudioPlay::Continue() {
  if (form_.RzBitBtn_Play.enabled) RzBitBtn_PlayClick();
}

// The timer is held off while the stream is paused and moved, so no tick reads a position
// mid-seek. Position 12500 with Tag 30 seeks to 12.5 + 30 = 42.5 s. MP3TimerTimer then updates the
// label at once and may stop the window or free a lost stream, which the test below checks before
// play resumes; play resumes only if the stream was playing before the drag.
void TQuarnAudioPlay::MMSlider1Track() {
  MP3Timer_.setEnabled(false);
  const bool wasPlaying = engine_.ChannelIsActive(FChannel) == player::BASS_ACTIVE_PLAYING;
  engine_.ChannelPause(FChannel);
  seekToSeconds(form_.MMSlider1.Position() / 1000.0 + form_.MMSlider1.Tag);
  MP3TimerTimer();
  // A drag to the end has just stopped the window: it stays stopped.
  if (wasPlaying && IsPlaying && FChannel != 0) {
    applyVolume();
    engine_.ChannelPlay(FChannel, false);
    MP3Timer_.setEnabled(true);
  }
}

void TQuarnAudioPlay::MMSlider2Track() { applyVolume(); }

// This leaves no stream: FChannel is 0 and every handler guarded by it does nothing until the next
// PlayMP3.
void TQuarnAudioPlay::ChannelFree() {
  if (FChannel == 0) return;
  if (engine_.ChannelIsActive(FChannel) == player::BASS_ACTIVE_PLAYING) engine_.ChannelStop(FChannel);
  engine_.StreamFree(FChannel);
  FChannel = 0;
  showFreedState();
}

// FChannel is left to the caller; each caller has already set it to 0.
void TQuarnAudioPlay::showFreedState() {
  MP3Timer_.setEnabled(false);
  form_.MMSlider1.enabled = false;
  form_.MMSlider1.SetPosition(0);
  setButtons(Buttons::Off);
  IsPlaying = false;
}

int32_t TQuarnAudioPlay::AudioVolume() const { return form_.MMSlider2.Position(); }

void TQuarnAudioPlay::SetAudioVolume(int32_t value) {
  form_.MMSlider2.SetPosition(std::min(value, form_.MMSlider2.MaxValue()));
}

// Whole seconds into the window, truncated from the slider's milliseconds.
int32_t TQuarnAudioPlay::AudioPosition() const { return form_.MMSlider1.Position() / 1000; }

// A value past the window's length pins the slider to its end. Otherwise the seconds become
// milliseconds in 64 bits, so a large value cannot overflow, and a negative value clamps to 0.
// With FPlaySeconds 60.4, 60 gives 60000 and 61 gives the maximum, 60400.
void TQuarnAudioPlay::SetAudioPosition(int32_t value) {
  if (value > FPlaySeconds)
    form_.MMSlider1.SetPosition(form_.MMSlider1.MaxValue());
  else
    form_.MMSlider1.SetPosition(static_cast<int32_t>(std::clamp<int64_t>(
        int64_t{value} * 1000, 0, form_.MMSlider1.MaxValue())));
}

int32_t TQuarnAudioPlay::AudioLength() const {
  return static_cast<int32_t>(std::trunc(FPlaySeconds));
}

void TQuarnAudioPlay::SetTitleText(const std::string& value) {
  FTitleText = value;
  form_.RxLabel_Title.caption = value;
}

// The form clamps the width, so ArrangeControls must run before the paint box's new size is read
// for the spectrum and the surface. The background is cut again because the picture box's bounds
// have changed as well.
void TQuarnAudioPlay::SetWidth(int32_t value) {
  form_.SetWidth(value);
  form_.ArrangeControls();
  FSpectrum->SetSize(form_.PaintFrame.bounds.width, form_.PaintFrame.bounds.height);
  resizePaintSurface();
  cutSpectrumBackground();
}

void TQuarnAudioPlay::SetHeight(int32_t value) {
  form_.SetHeight(value);
  form_.ArrangeControls();
  FSpectrum->SetSize(form_.PaintFrame.bounds.width, form_.PaintFrame.bounds.height);
  resizePaintSurface();
  cutSpectrumBackground();
}

void TQuarnAudioPlay::SetBackGround(std::shared_ptr<const Picture> picture) {
  form_.BackImageRes.picture = std::move(picture);
  cutSpectrumBackground();
}

// LoadPicture throws on failure, so the result is true whenever this returns.
bool TQuarnAudioPlay::LoadPictureFromFille(const std::string& sFileName) {
  form_.BackImageRes.picture = LoadPicture(sFileName);
  cutSpectrumBackground();
  return true;
}

// Replay stays enabled in every state but Off. WindowEnded keeps whatever replay had; after the
// slider reaches its end, Stopped has already enabled it.
void TQuarnAudioPlay::setButtons(Buttons state) {
  bool replay = true, play = false, pause = false, stop = false;
  switch (state) {
    case Buttons::Off: replay = false; break;
    case Buttons::Playing: pause = stop = true; break;
    case Buttons::Paused: play = stop = true; break;
    case Buttons::Stopped: break;
    case Buttons::WindowEnded: replay = form_.RzBitBtn_RePlay.enabled; break;
  }
  form_.RzBitBtn_RePlay.enabled = replay;
  form_.RzBitBtn_Play.enabled = play;
  form_.RzBitBtn_Pause.enabled = pause;
  form_.RzBitBtn_Stop.enabled = stop;
}

void TQuarnAudioPlay::applyVolume() {
  const Slider& volume = form_.MMSlider2;
  // The volume is the slider's share of its maximum, so with a maximum of 100 the designed
  // position 50 gives 0.5. A maximum of 0 gives silence rather than a division by zero.
  engine_.SetVolume(volume.MaxValue() > 0
                        ? static_cast<float>(volume.Position()) / static_cast<float>(volume.MaxValue())
                        : 0.0f);
}

void TQuarnAudioPlay::seekToSeconds(double seconds) {
  engine_.ChannelSetPosition(FChannel, engine_.ChannelSeconds2Bytes(FChannel, seconds),
                             player::BASS_POS_BYTE);
}

// The picture is passed at the picture box's current size, with offsets equal to the paint box's
// designed corner (4, 36), which ArrangeControls also uses; with no picture a null surface is
// passed.
void TQuarnAudioPlay::cutSpectrumBackground() {
  const ImageBox& image = form_.BackImageRes;
  FSpectrum->SetBackgroundImage(true, image.picture ? image.picture->surface() : nullptr,
                                image.bounds.width, image.bounds.height, kPaintLeft, kPaintTop);
}

void TQuarnAudioPlay::resizePaintSurface() {
  // reset destroys the previous surface through SurfaceFree; the new surface matches the paint
  // box's current size.
  paintSurface_.reset(
      NewImageSurface(CAIRO_FORMAT_ARGB32, form_.PaintFrame.bounds.width, form_.PaintFrame.bounds.height));
}

}  // namespace audioplayer
