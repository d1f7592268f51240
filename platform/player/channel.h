// One open stream: its decoder, its output and where in the stream the
// listener is. A writer thread feeds the output while it plays (or the
// engine's manual step does, in tests); control calls come from other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/player/audio_engine_api.h"
#include "platform/player/audio_output.h"
#include "platform/player/clock.h"
#include "platform/player/history_ring.h"
#include "platform/player/mp3_decoder.h"
#include "platform/player/sync_dispatcher.h"

namespace player {

struct ChannelContext {
  Clock& clock;
  SyncDispatcher& syncs;
  const std::atomic<float>& volume;  // device gain applied as frames are written
  bool threaded;                     // false: fed only by pumpManual()
};

class Channel {
 public:
  Channel(uint32_t handle, std::unique_ptr<Mp3Decoder> decoder,
          std::unique_ptr<AudioOutput> output, const ChannelContext& context);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int32_t rate() const { return rate_; }
  int32_t blockAlign() const { return blockAlign_; }
  int64_t lengthFrames() const { return length_; }

  bool play(ErrorCode* error);
  bool pause(ErrorCode* error);
  void stop();
  bool setPosition(int64_t frame);
  // BASS_ACTIVE_*.
  uint32_t state();
  // The frame being heard now.
  int64_t heardFrame();
  // The frames ending at the heard position, mono, in -1..1.
  void recentFrames(std::span<float> out);
  void addSync(const SyncCall& call);

  // One manual step: ends the stream when all of it has been heard, else tops
  // up the output without blocking.
  void pumpManual();

 private:
  void writerLoop();
  void startWriter();
  void haltWriter();
  int64_t heardLocked();
  // The frames as the device should get them: in itself at full volume.
  const int16_t* applyGain(const int16_t* in, int64_t count);
  // Marks the stream as heard to its end and hands its syncs to the dispatcher.
  void endLocked(std::unique_lock<std::mutex>& lock);
  void repositionLocked(int64_t frame);

  const uint32_t handle_;
  const std::unique_ptr<Mp3Decoder> decoder_;
  const std::unique_ptr<AudioOutput> output_;
  ChannelContext context_;
  const int32_t rate_;
  const int32_t channels_;
  const int32_t blockAlign_;
  const int64_t length_;
  const int64_t chunkFrames_;

  std::mutex control_;  // one control call at a time; taken before mu_
  std::mutex mu_;       // state shared with the writer
  uint32_t state_ = BASS_ACTIVE_STOPPED;
  bool outputOpen_ = false;
  bool stopRequested_ = false;
  bool decoderAtEnd_ = false;
  int64_t seekBase_ = 0;
  int64_t written_ = 0;
  int64_t delaySnapshot_ = 0;
  int64_t snapshotMicros_ = 0;
  int64_t lastHeard_ = 0;
  HistoryRing history_;
  std::vector<SyncCall> syncs_;
  std::vector<int16_t> decoded_;
  std::vector<int16_t> scaled_;
  std::thread writer_;
};

}  // namespace player
