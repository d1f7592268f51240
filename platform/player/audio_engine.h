// The playback engine: MPEG files decoded by libmpg123, played on PulseAudio
// sinks or on a silent paced output, with syncs delivered on its own thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/player/audio_engine_api.h"
#include "platform/player/clock.h"
#include "platform/player/fft_analyzer.h"
#include "platform/player/sync_dispatcher.h"

namespace player {

class Channel;

struct EngineOptions {
  enum class Output { Auto, Pulse, Null };
  Output output = Output::Auto;  // Auto: PulseAudio when a server answers
  // No threads: the silent output runs on a hand-advanced clock, and Step()
  // writes, ends streams and delivers syncs on the calling thread.
  bool manualDrive = false;
};

class AudioEngine final : public IAudioEngine {
 public:
  explicit AudioEngine(EngineOptions options = {});
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  bool Init(int32_t device, uint32_t freq, uint32_t flags) override;
  bool Free() override;
  bool GetDeviceInfo(uint32_t device, DeviceInfo* info) override;
  uint32_t OutputDeviceCount() override;
  bool SetVolume(float volume) override;
  int32_t ErrorGetCode() override;

  HSTREAM StreamCreateFile(const std::string& path, uint64_t offset, uint64_t length,
                           uint32_t flags) override;
  bool StreamFree(HSTREAM handle) override;

  uint64_t ChannelGetLength(uint32_t handle, uint32_t mode) override;
  double ChannelBytes2Seconds(uint32_t handle, uint64_t bytes) override;
  uint64_t ChannelSeconds2Bytes(uint32_t handle, double seconds) override;
  bool ChannelSetPosition(uint32_t handle, uint64_t pos, uint32_t mode) override;
  uint64_t ChannelGetPosition(uint32_t handle, uint32_t mode) override;
  bool ChannelPlay(uint32_t handle, bool restart) override;
  bool ChannelPause(uint32_t handle) override;
  bool ChannelStop(uint32_t handle) override;
  uint32_t ChannelIsActive(uint32_t handle) override;
  HSYNC ChannelSetSync(uint32_t handle, uint32_t type, uint64_t param, SyncProc proc,
                       void* user) override;
  uint32_t ChannelGetData(uint32_t handle, void* buffer, uint32_t length) override;

  // Manual drive only: lets ms milliseconds of playback pass.
  void Step(int32_t ms);

 private:
  struct Device {
    DeviceInfo info;
    bool pulse = false;
  };

  std::shared_ptr<Channel> find(uint32_t handle);
  void refreshDevicesLocked();
  std::unique_ptr<class AudioOutput> makeOutputLocked();
  void release(uint32_t handle, const std::shared_ptr<Channel>& channel);

  const EngineOptions options_;
  std::unique_ptr<Clock> clock_;
  ManualClock* manualClock_ = nullptr;
  std::atomic<float> volume_{1.0f};
  const FftAnalyzer fft256_{256}, fft512_{512}, fft1024_{1024}, fft2048_{2048};

  std::mutex mu_;
  bool initialised_ = false;
  int32_t device_ = 0;  // index into devices_
  std::vector<Device> devices_;
  std::map<uint32_t, std::shared_ptr<Channel>> channels_;
  uint32_t nextHandle_ = 1;
  uint32_t nextSync_ = 1;
  // Last: destroyed first, so no sync is delivered into a half-gone engine.
  std::unique_ptr<SyncDispatcher> syncs_;
};

// The engine shared by everything in the process.
IAudioEngine& ProcessAudioEngine();

}  // namespace player
