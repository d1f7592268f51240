// The audio player control's behaviour: it opens one file at a time on the
// audio engine, plays a window of it, and drives the form's buttons, sliders,
// labels and spectrum from two timers on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audioplayer/control/form_input.h"
#include "audioplayer/control/player_form.h"
#include "audioplayer/visualizer/band_display.h"
#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/loop_timer.h"
#include "platform/player/audio_engine_api.h"

namespace audioplayer {

class TQuarnAudioPlay {
 public:
  // The form's create handler runs here. engine and loop must outlive this.
  TQuarnAudioPlay(player::IAudioEngine& engine, platform::EventLoop& loop);
  ~TQuarnAudioPlay();
  TQuarnAudioPlay(const TQuarnAudioPlay&) = delete;
  TQuarnAudioPlay& operator=(const TQuarnAudioPlay&) = delete;

  bool InitPlayer(const std::string& sPlayDeviceName);
  bool PlayMP3(const std::string& MP3FileName, int32_t nFromSec, int32_t nLength);
  void Pause();
  void Stop();
  void RePlay();
  void Continue();
  void ChannelFree();

  std::string AudioFileName() const { return FAudioFileName; }
  int32_t AudioVolume() const;
  void SetAudioVolume(int32_t value);
  int32_t AudioPosition() const;
  void SetAudioPosition(int32_t value);
  int32_t AudioLength() const;
  std::string TitleText() const { return FTitleText; }
  void SetTitleText(const std::string& value);
  bool CyclePlayMode() const { return FCyclePlayMode; }
  void SetCyclePlayMode(bool value) { FCyclePlayMode = value; }
  int32_t Width() const { return form_.Width(); }
  void SetWidth(int32_t value);
  int32_t Height() const { return form_.Height(); }
  void SetHeight(int32_t value);
  std::shared_ptr<const Picture> BackGround() const { return form_.BackImageRes.picture; }
  void SetBackGround(std::shared_ptr<const Picture> picture);
  // Throws std::runtime_error for a missing file or an unknown picture type.
  bool LoadPictureFromFille(const std::string& sFileName);

  // Raised when a play window has ended and cycle mode is off.
  std::function<void()> FOnAudioSyncStop;
  // Asked to redraw a part of the form (the spectrum box every 33 ms).
  std::function<void(const Rect&)> OnInvalidate;

  const PlayerForm& form() const { return form_; }
  PlayerForm& form() { return form_; }
  // Where a container sends the mouse and keys that reach the control.
  FormInput& input() { return input_; }
  const TSpectrum& spectrum() const { return *FSpectrum; }
  // What the paint box shows: the last spectrum frame drawn.
  cairo_surface_t* paintFrameSurface() const { return paintSurface_.get(); }
  bool timerRunning() const { return MP3Timer_.enabled(); }

  // Component handlers.
  void TimerRenderTimer();
  void MP3TimerTimer();
  void MMSlider1Track();
  void MMSlider2Track();
  void RzBitBtn_RePlayClick();
  void RzBitBtn_PlayClick();
  void RzBitBtn_PauseClick();
  void RzBitBtn_StopClick();

 private:
  // The enabled buttons after each kind of step; WindowEnded keeps replay's.
  enum class Buttons { Off, Playing, Paused, Stopped, WindowEnded };

  static void AudioEndSyncProc(player::HSYNC, uint32_t, uint32_t, void* user);
  void setButtons(Buttons state);
  void applyVolume();
  void seekToSeconds(double seconds);
  void cutSpectrumBackground();
  void resizePaintSurface();
  void showFreedState();

  struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  };

  player::IAudioEngine& engine_;
  PlayerForm form_;
  FormInput input_{form_};
  platform::LoopTimer TimerRender_;
  platform::LoopTimer MP3Timer_;
  std::unique_ptr<TSpectrum> FSpectrum;
  std::unique_ptr<cairo_surface_t, SurfaceFree> paintSurface_;

  uint32_t FChannel = 0;
  double FPlaySeconds = 0;
  std::string FTotalTimeText;
  std::string FAudioFileName;
  std::string FTitleText;
  bool FCyclePlayMode = false;
  // Cleared by the engine's sync thread at the end of the stream; one per
  // control, so one control's end never ends another's window.
  std::atomic<bool> IsPlaying{false};
};

}  // namespace audioplayer
