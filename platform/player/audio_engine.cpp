/*
 * Implements a BASS-style playback API in which every call records a per-thread error code through
 * fail() or ok(). Init builds a device list, with "No sound" at index 0 followed by PulseAudio
 * sinks, and picks a device before streams can be created. Each stream is a Channel kept by handle
 * in channels_ under mu_. Free and the destructor take the channels out under the lock and stop
 * them after releasing it. In manual-drive mode a ManualClock and Step() advance playback and
 * deliver end syncs.
 */
#include "platform/player/audio_engine.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/player/channel.h"
#include "platform/player/mp3_decoder.h"
#include "platform/player/null_output.h"
#include "platform/player/pulse_output.h"
#include "platform/player/pulse_sinks.h"

namespace player {

namespace {

// Because the code is thread_local, each thread reads what its own last call set. fail() and ok()
// return their value unchanged, so callers can write `return fail(code, value)`.
thread_local ErrorCode lastError = BASS_OK;

template <typename T>
T fail(ErrorCode code, T value) {
  lastError = code;
  return value;
}

template <typename T>
T ok(T value) {
  lastError = BASS_OK;
  return value;
}

// Step advances the manual clock in slices of this many milliseconds, pumping every channel before
// each slice.
constexpr int32_t kStepSliceMillis = 5;

}  // namespace

// clock_ owns the ManualClock while manualClock_ keeps a plain pointer to it for Step. In manual
// mode the dispatcher is built with false, and Step calls deliverPending itself.
AudioEngine::AudioEngine(EngineOptions options) : options_(options) {
  if (options_.manualDrive) {
    auto manual = std::make_unique<ManualClock>();
    manualClock_ = manual.get();
    clock_ = std::move(manual);
  } else {
    clock_ = std::make_unique<SteadyClock>();
  }
  syncs_ = std::make_unique<SyncDispatcher>(!options_.manualDrive);
}

AudioEngine::~AudioEngine() {
  // The channels are taken out under the lock and released afterwards, so stop() runs without
  // holding mu_.
  std::map<uint32_t, std::shared_ptr<Channel>> channels;
  {
    std::lock_guard lock(mu_);
    channels.swap(channels_);
  }
  for (auto& [handle, channel] : channels) release(handle, channel);
}

// Entry 0 is always "No sound", which is not a Pulse device. Manual or Null output lists only that
// entry, as does a failed sink query.
void AudioEngine::refreshDevicesLocked() {
  devices_.clear();
  devices_.push_back({{"No sound", "", BASS_DEVICE_ENABLED}, false});
  if (options_.manualDrive || options_.output == EngineOptions::Output::Null) return;
  if (auto sinks = ListPulseSinks()) {
    for (const PulseSink& sink : *sinks) {
      uint32_t flags = BASS_DEVICE_ENABLED;
      if (sink.isDefault) flags |= BASS_DEVICE_DEFAULT;
      devices_.push_back({{sink.description, sink.name, flags}, true});
    }
  }
}

bool AudioEngine::Init(int32_t device, uint32_t, uint32_t) {
  std::lock_guard lock(mu_);
  if (initialised_) return fail(BASS_ERROR_ALREADY, false);
  refreshDevicesLocked();
  const bool haveReal = devices_.size() > 1;
  // Device -1 means the default device. With Pulse output requested and no sinks, the call fails.
  // Otherwise it picks "No sound", or the last sink flagged default, or sink 1. For example, sinks
  // [A, B*] give devices [No sound, A, B] and device_ 2.
  if (device == -1) {
    if (!haveReal && options_.output == EngineOptions::Output::Pulse)
      return fail(BASS_ERROR_DRIVER, false);
    device_ = 0;
    if (haveReal) {
      // The server's default sink, or the first one when none is marked.
      device_ = 1;
      for (size_t i = 1; i < devices_.size(); ++i)
        if (devices_[i].info.flags & BASS_DEVICE_DEFAULT) device_ = static_cast<int32_t>(i);
    }
  } else if (device >= 0 && device < static_cast<int32_t>(devices_.size())) {
    device_ = device;
  } else {
    return fail(BASS_ERROR_DEVICE, false);
  }
  devices_[device_].info.flags |= BASS_DEVICE_INIT;
  initialised_ = true;
  return ok(true);
}

bool AudioEngine::Free() {
  std::map<uint32_t, std::shared_ptr<Channel>> channels;
  {
    std::lock_guard lock(mu_);
    if (!initialised_) return fail(BASS_ERROR_INIT, false);
    channels.swap(channels_);
    initialised_ = false;
    // Free clears the INIT flag from every device, whichever one Init marked.
    for (Device& d : devices_) d.info.flags &= ~BASS_DEVICE_INIT;
  }
  for (auto& [handle, channel] : channels) release(handle, channel);
  return ok(true);
}

bool AudioEngine::GetDeviceInfo(uint32_t device, DeviceInfo* info) {
  std::lock_guard lock(mu_);
  // Device info can be read before Init, because the list is built here on first need.
  if (devices_.empty()) refreshDevicesLocked();
  if (!info || device >= devices_.size()) return fail(BASS_ERROR_DEVICE, false);
  *info = devices_[device].info;
  return ok(true);
}

uint32_t AudioEngine::OutputDeviceCount() {
  std::lock_guard lock(mu_);
  // Outside Init the list is refreshed, but while initialised the list is kept so device indices
  // stay stable. The - 1 leaves out "No sound".
  if (!initialised_) refreshDevicesLocked();
  return ok(static_cast<uint32_t>(devices_.size() - 1));
}

bool AudioEngine::SetVolume(float volume) {
  std::lock_guard lock(mu_);
  if (!initialised_) return fail(BASS_ERROR_INIT, false);
  // The test is written negated so that NaN is rejected too.
  if (!(volume >= 0.0f && volume <= 1.0f)) return fail(BASS_ERROR_ILLPARAM, false);
  volume_.store(volume);
  return ok(true);
}

int32_t AudioEngine::ErrorGetCode() { return lastError; }

std::unique_ptr<AudioOutput> AudioEngine::makeOutputLocked() {
  const Device& device = devices_[device_];
  // A Pulse device plays to the sink named in its driver field. "No sound" gets a NullOutput paced
  // by clock_.
  if (device.pulse) return std::make_unique<PulseOutput>(device.info.driver);
  return std::make_unique<NullOutput>(*clock_);
}

HSTREAM AudioEngine::StreamCreateFile(const std::string& path, uint64_t offset, uint64_t length,
                                      uint32_t flags) {
  {
    std::lock_guard lock(mu_);
    // This checks Init before the slow open. The check is repeated after relocking, since Free may
    // have run in between.
    if (!initialised_) return fail(BASS_ERROR_INIT, HSTREAM{0});
  }
  if (offset != 0 || length != 0) return fail(BASS_ERROR_NOTAVAIL, HSTREAM{0});
  if (flags != 0) return fail(BASS_ERROR_ILLPARAM, HSTREAM{0});
  ErrorCode error = BASS_OK;
  // Opening scans the whole file for its exact length: done without the lock.
  std::unique_ptr<Mp3Decoder> decoder = Mp3Decoder::Open(path, &error);
  if (!decoder) return fail(error, HSTREAM{0});

  std::lock_guard lock(mu_);
  if (!initialised_) return fail(BASS_ERROR_INIT, HSTREAM{0});
  const HSTREAM handle = nextHandle_++;
  const ChannelContext context{*clock_, *syncs_, volume_, !options_.manualDrive};
  channels_[handle] =
      std::make_shared<Channel>(handle, std::move(decoder), makeOutputLocked(), context);
  return ok(handle);
}

// release() passes true to drop(), whereas stop, seek and restart pass false.
void AudioEngine::release(uint32_t handle, const std::shared_ptr<Channel>& channel) {
  channel->stop();
  syncs_->drop(handle, true);
}

bool AudioEngine::StreamFree(HSTREAM handle) {
  std::shared_ptr<Channel> channel;
  {
    std::lock_guard lock(mu_);
    auto it = channels_.find(handle);
    if (it == channels_.end()) return fail(BASS_ERROR_HANDLE, false);
    channel = std::move(it->second);
    channels_.erase(it);
  }
  release(handle, channel);
  return ok(true);
}

// An unknown handle sets BASS_ERROR_HANDLE. Callers then return their failure value without
// overwriting that code.
std::shared_ptr<Channel> AudioEngine::find(uint32_t handle) {
  std::lock_guard lock(mu_);
  auto it = channels_.find(handle);
  if (it == channels_.end()) return fail(BASS_ERROR_HANDLE, std::shared_ptr<Channel>());
  return it->second;
}

uint64_t AudioEngine::ChannelGetLength(uint32_t handle, uint32_t mode) {
  auto channel = find(handle);
  if (!channel) return kBadLength;
  if (mode != BASS_POS_BYTE) return fail(BASS_ERROR_NOTAVAIL, kBadLength);
  // The length in bytes is frames times block align: 1000 frames with a block align of 4 give
  // 4000.
  return ok(static_cast<uint64_t>(channel->lengthFrames()) * channel->blockAlign());
}

double AudioEngine::ChannelBytes2Seconds(uint32_t handle, uint64_t bytes) {
  auto channel = find(handle);
  if (!channel) return -1.0;
  // The result is bytes / (rate * blockAlign). For example, 176400 bytes at 44100 Hz with a block
  // align of 4 give 1.0 s.
  return ok(static_cast<double>(bytes) /
            (static_cast<double>(channel->rate()) * channel->blockAlign()));
}

uint64_t AudioEngine::ChannelSeconds2Bytes(uint32_t handle, double seconds) {
  auto channel = find(handle);
  if (!channel) return kBadLength;
  // This rejects negative values, NaN (which fails the >= comparison) and infinity.
  if (!(seconds >= 0.0) || !std::isfinite(seconds)) return fail(BASS_ERROR_ILLPARAM, kBadLength);
  // The small bias keeps seconds that are exact in decimal (1.5 s) from
  // landing one frame short.
  const double frames = std::floor(seconds * channel->rate() + 1e-9);
  // For example, 1.5 s at 44100 Hz gives 66150 frames, which is 264600 bytes with a block align of
  // 4.
  return ok(static_cast<uint64_t>(frames) * channel->blockAlign());
}

bool AudioEngine::ChannelSetPosition(uint32_t handle, uint64_t pos, uint32_t mode) {
  auto channel = find(handle);
  if (!channel) return false;
  if (mode != BASS_POS_BYTE) return fail(BASS_ERROR_NOTAVAIL, false);
  const uint64_t length = static_cast<uint64_t>(channel->lengthFrames()) * channel->blockAlign();
  // A position equal to the length is allowed. A byte position that is not aligned is rounded down
  // to whole frames by the division.
  if (pos > length) return fail(BASS_ERROR_POSITION, false);
  channel->setPosition(static_cast<int64_t>(pos / channel->blockAlign()));
  // An end reached before the seek must not end the new pass.
  syncs_->drop(handle, false);
  return ok(true);
}

uint64_t AudioEngine::ChannelGetPosition(uint32_t handle, uint32_t mode) {
  auto channel = find(handle);
  if (!channel) return kBadLength;
  if (mode != BASS_POS_BYTE) return fail(BASS_ERROR_NOTAVAIL, kBadLength);
  // The position reported is heardFrame(), converted to bytes.
  return ok(static_cast<uint64_t>(channel->heardFrame()) * channel->blockAlign());
}

bool AudioEngine::ChannelPlay(uint32_t handle, bool restart) {
  auto channel = find(handle);
  if (!channel) return false;
  // A restart rewinds to frame 0 and drops any pending end sync before playing.
  if (restart) {
    channel->setPosition(0);
    syncs_->drop(handle, false);
  }
  ErrorCode error = BASS_OK;
  if (!channel->play(&error)) return fail(error, false);
  return ok(true);
}

bool AudioEngine::ChannelPause(uint32_t handle) {
  auto channel = find(handle);
  if (!channel) return false;
  ErrorCode error = BASS_OK;
  if (!channel->pause(&error)) return fail(error, false);
  return ok(true);
}

bool AudioEngine::ChannelStop(uint32_t handle) {
  auto channel = find(handle);
  if (!channel) return false;
  channel->stop();
  syncs_->drop(handle, false);
  return ok(true);
}

uint32_t AudioEngine::ChannelIsActive(uint32_t handle) {
  auto channel = find(handle);
  if (!channel) return BASS_ACTIVE_STOPPED;
  return ok(channel->state());
}

HSYNC AudioEngine::ChannelSetSync(uint32_t handle, uint32_t type, uint64_t, SyncProc proc,
                                  void* user) {
  auto channel = find(handle);
  if (!channel) return 0;
  // Only END syncs are accepted, and the third argument is ignored. Sync ids come from nextSync_
  // under mu_, so they are unique across channels.
  if (type != BASS_SYNC_END) return fail(BASS_ERROR_ILLTYPE, HSYNC{0});
  if (!proc) return fail(BASS_ERROR_ILLPARAM, HSYNC{0});
  HSYNC sync = 0;
  {
    std::lock_guard lock(mu_);
    sync = nextSync_++;
  }
  channel->addSync({handle, sync, proc, user});
  return ok(sync);
}

uint32_t AudioEngine::ChannelGetData(uint32_t handle, void* buffer, uint32_t length) {
  auto channel = find(handle);
  if (!channel) return kBadData;
  const FftAnalyzer* fft = nullptr;
  // `length` selects an FFT size rather than a byte count. The buffer receives size / 2 floats, so
  // FFT512 fills 256 of them.
  switch (length) {
    case BASS_DATA_FFT256: fft = &fft256_; break;
    case BASS_DATA_FFT512: fft = &fft512_; break;
    case BASS_DATA_FFT1024: fft = &fft1024_; break;
    case BASS_DATA_FFT2048: fft = &fft2048_; break;
    default: return fail(BASS_ERROR_NOTAVAIL, kBadData);
  }
  if (!buffer) return fail(BASS_ERROR_ILLPARAM, kBadData);
  std::array<float, 2048> block;  // the largest FFT
  const std::span<float> samples(block.data(), static_cast<size_t>(fft->size()));
  channel->recentFrames(samples);
  fft->magnitudes(samples, std::span(static_cast<float*>(buffer), fft->size() / 2));
  // The return value is the sample data consumed, in bytes: the FFT size times the block align.
  return ok(static_cast<uint32_t>(fft->size() * channel->blockAlign()));
}

void AudioEngine::Step(int32_t ms) {
  // Step does nothing unless the engine runs in manual-drive mode. It copies the channel list
  // under the lock and pumps the channels without it.
  if (!manualClock_) return;
  std::vector<std::shared_ptr<Channel>> channels;
  {
    std::lock_guard lock(mu_);
    for (auto& [handle, channel] : channels_) channels.push_back(channel);
  }
  // For ms = 12 it pumps then advances 5, pumps then advances 5, pumps then advances 2, and then
  // pumps a final time. For ms <= 0 only the final pump runs.
  for (int32_t done = 0; done < ms; done += kStepSliceMillis) {
    for (auto& channel : channels) channel->pumpManual();
    manualClock_->advance(int64_t{std::min(kStepSliceMillis, ms - done)} * 1000);
  }
  for (auto& channel : channels) channel->pumpManual();
  syncs_->deliverPending();
}

IAudioEngine& ProcessAudioEngine() {
  // A function-local static, so the process has one engine with default options, built on the
  // first call.
  static AudioEngine engine;
  return engine;
}

}  // namespace player
