/*
 * Implements playback of one stream. Control calls take control_ first, stop the writer thread
 * before they touch the decoder, and then change shared state under mu_. While the stream plays,
 * writerLoop on its own thread, or pumpManual from the engine's step, decodes chunks, records them
 * in the history ring, scales them by the shared volume and writes them to the output. The heard
 * position is estimated from what was written, minus the device delay at the last write, plus the
 * clock time since then. When the decoder runs out, the stream stops at its length and its syncs
 * are posted to the dispatcher.
 */
#include "platform/player/channel.h"

#include <algorithm>
#include <cmath>

namespace player {

Channel::Channel(uint32_t handle, std::unique_ptr<Mp3Decoder> decoder,
                 std::unique_ptr<AudioOutput> output, const ChannelContext& context)
    : handle_(handle),
      decoder_(std::move(decoder)),
      output_(std::move(output)),
      context_(context),
      rate_(decoder_->rate()),
      channels_(decoder_->channels()),
      blockAlign_(decoder_->channels() * 2),
      length_(decoder_->lengthFrames()),
      chunkFrames_(std::max<int64_t>(1, decoder_->rate() / 100)) {
  decoded_.resize(static_cast<size_t>(chunkFrames_ * channels_));
  scaled_.resize(decoded_.size());
}

Channel::~Channel() { haltWriter(); }

bool Channel::play(ErrorCode* error) {
  std::lock_guard control(control_);
  if (state() == BASS_ACTIVE_PLAYING) return true;
  haltWriter();  // a writer that ended the stream is still to be joined
  std::lock_guard lock(mu_);
  if (!outputOpen_) {
    // The output is opened only on the first play. If that fails, the state stays as it was.
    if (!output_->open(rate_, channels_)) {
      *error = BASS_ERROR_START;
      return false;
    }
    outputOpen_ = true;
  }
  state_ = BASS_ACTIVE_PLAYING;
  decoderAtEnd_ = false;
  written_ = 0;
  delaySnapshot_ = 0;
  snapshotMicros_ = context_.clock.nowMicros();
  lastHeard_ = seekBase_;
  // From here the ring is empty, so spectrum reads before seekBase_ give zeros.
  history_.reset(seekBase_);
  if (context_.threaded) startWriter();
  return true;
}

bool Channel::pause(ErrorCode* error) {
  std::lock_guard control(control_);
  {
    std::lock_guard lock(mu_);
    if (state_ != BASS_ACTIVE_PLAYING) {
      *error = BASS_ERROR_NOPLAY;
      return false;
    }
  }
  // The writer is joined without holding mu_, because the writer takes mu_ on every loop and would
  // never finish.
  haltWriter();
  std::lock_guard lock(mu_);
  if (state_ != BASS_ACTIVE_PLAYING) return true;  // it ended meanwhile
  // Whatever the device still held is dropped, and decoding resumes exactly
  // at the heard frame, so nothing is skipped.
  repositionLocked(heardLocked());
  state_ = BASS_ACTIVE_PAUSED;
  return true;
}

void Channel::stop() {
  std::lock_guard control(control_);
  haltWriter();
  std::lock_guard lock(mu_);
  // Only a playing stream has a heard frame past seekBase_. Stop keeps that place and does not
  // rewind.
  if (state_ == BASS_ACTIVE_PLAYING) repositionLocked(heardLocked());
  state_ = BASS_ACTIVE_STOPPED;
}

bool Channel::setPosition(int64_t frame) {
  // A frame equal to the length is accepted and puts the stream at its end.
  if (frame < 0 || frame > length_) return false;
  std::lock_guard control(control_);
  haltWriter();
  std::lock_guard lock(mu_);
  repositionLocked(frame);
  // A paused or stopped stream only moves. No writer runs until play.
  if (state_ == BASS_ACTIVE_PLAYING && context_.threaded) startWriter();
  return true;
}

void Channel::repositionLocked(int64_t frame) {
  // Frames already queued on the device are dropped, so what is heard next starts at frame.
  if (outputOpen_) output_->flush();
  decoder_->seek(frame);
  decoderAtEnd_ = false;
  seekBase_ = frame;
  written_ = 0;
  delaySnapshot_ = 0;
  snapshotMicros_ = context_.clock.nowMicros();
  lastHeard_ = frame;
  history_.reset(frame);
}

uint32_t Channel::state() {
  std::lock_guard lock(mu_);
  return state_;
}

int64_t Channel::heardFrame() {
  std::lock_guard lock(mu_);
  return heardLocked();
}

int64_t Channel::heardLocked() {
  if (state_ != BASS_ACTIVE_PLAYING) return seekBase_;
  const int64_t writtenEnd = seekBase_ + written_;
  // Example: at 44100 Hz, 20000 µs since the snapshot gives 882 frames.
  const int64_t elapsed = (context_.clock.nowMicros() - snapshotMicros_) * rate_ / 1000000;
  int64_t heard = writtenEnd - delaySnapshot_ + elapsed;
  // Example: seekBase_ 1000, written_ 4410, delaySnapshot_ 2205 and elapsed 882 give 5410 - 2205 +
  // 882 = 4087. The lower bound keeps the position from going backwards between calls, and the
  // upper bound keeps it from passing what was written.
  heard = std::clamp(heard, std::max(seekBase_, lastHeard_), writtenEnd);
  heard = std::min(heard, length_);
  lastHeard_ = heard;
  return heard;
}

void Channel::recentFrames(std::span<float> out) {
  std::lock_guard lock(mu_);
  history_.read(heardLocked(), out);
}

void Channel::addSync(const SyncCall& call) {
  std::lock_guard lock(mu_);
  syncs_.push_back(call);
}

void Channel::endLocked(std::unique_lock<std::mutex>& lock) {
  state_ = BASS_ACTIVE_STOPPED;
  seekBase_ = length_;
  written_ = 0;
  lastHeard_ = length_;
  // The syncs are copied and then posted without mu_ held. The caller's lock is taken again before
  // the return.
  const std::vector<SyncCall> syncs = syncs_;
  lock.unlock();
  for (const SyncCall& call : syncs) context_.syncs.post(call);
  lock.lock();
}

const int16_t* Channel::applyGain(const int16_t* in, int64_t count) {
  const float gain = context_.volume.load();
  // At unity gain the decoded buffer itself is returned, with no copy.
  if (gain == 1.0f) return in;
  const int64_t samples = count * channels_;
  for (int64_t i = 0; i < samples; ++i) {
    // gain is within 0..1, so the product stays in range; round half away.
    const float v = static_cast<float>(in[i]) * gain;
    // Example at gain 0.5: 3 becomes 1.5, then 2.0, then 2; -3 becomes -1.5, then -2.0, then -2.
    scaled_[i] = static_cast<int16_t>(v >= 0.0f ? v + 0.5f : v - 0.5f);
  }
  return scaled_.data();
}

void Channel::startWriter() {
  // Callers hold mu_, and haltWriter has already joined any earlier writer.
  stopRequested_ = false;
  writer_ = std::thread([this] { writerLoop(); });
}

void Channel::haltWriter() {
  {
    std::lock_guard lock(mu_);
    stopRequested_ = true;
  }
  if (writer_.joinable()) writer_.join();
}

void Channel::writerLoop() {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopRequested_) return;
    }
    // The decoder belongs to this thread while it runs: control calls stop it
    // before they touch the decoder.
    const int64_t n = decoder_->read(decoded_.data(), chunkFrames_);
    if (n == 0) {
      // This blocks until the last frame is heard. A halt asked for during the drain stops the
      // stream from ending.
      output_->drain();
      std::unique_lock lock(mu_);
      if (!stopRequested_) endLocked(lock);
      return;
    }
    {
      std::lock_guard lock(mu_);
      // Frames enter the history before the device can play them.
      history_.push(decoded_.data(), n, channels_);
    }
    // The blocking write runs without mu_, so position queries are not held up.
    const bool ok = output_->write(applyGain(decoded_.data(), n), n);
    const int64_t delay = output_->delay();
    std::lock_guard lock(mu_);
    if (!ok) {
      // The device went away: the stream stalls where it was heard.
      repositionLocked(heardLocked());
      state_ = BASS_ACTIVE_STOPPED;
      return;
    }
    written_ += n;
    delaySnapshot_ = delay;
    // The delay and the time are taken together after the write, which is what heardLocked
    // interpolates from.
    snapshotMicros_ = context_.clock.nowMicros();
  }
}

void Channel::pumpManual() {
  std::unique_lock lock(mu_);
  if (state_ != BASS_ACTIVE_PLAYING) return;
  // The stream ends only once the decoder is exhausted and the device holds nothing more, so syncs
  // fire after the last frame.
  if (decoderAtEnd_ && output_->delay() == 0) {
    endLocked(lock);
    return;
  }
  // Writing no more than writable() keeps a step from blocking.
  int64_t room = output_->writable();
  while (room > 0 && !decoderAtEnd_) {
    const int64_t n = decoder_->read(decoded_.data(), std::min(room, chunkFrames_));
    if (n == 0) {
      decoderAtEnd_ = true;
      break;
    }
    history_.push(decoded_.data(), n, channels_);
    output_->write(applyGain(decoded_.data(), n), n);
    written_ += n;
    room -= n;
  }
  delaySnapshot_ = output_->delay();
  snapshotMicros_ = context_.clock.nowMicros();
}

}  // namespace player
