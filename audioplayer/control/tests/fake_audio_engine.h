// An audio engine whose streams, positions and devices the test sets, and
// which records every call that changes something, in order.
#pragma once

#include <string>
#include <vector>

#include "platform/player/audio_engine_api.h"

namespace audioplayer::testing {

class FakeAudioEngine final : public player::IAudioEngine {
 public:
  // 8000 Hz stereo s16: 32000 bytes a second, so 125.7 s is 4022400 bytes.
  static constexpr uint64_t kBytesPerSecond = 32000;

  bool Init(int32_t device, uint32_t freq, uint32_t flags) override;
  bool Free() override;
  bool GetDeviceInfo(uint32_t device, player::DeviceInfo* info) override;
  uint32_t OutputDeviceCount() override;
  bool SetVolume(float volume) override;
  int32_t ErrorGetCode() override { return 0; }
  player::HSTREAM StreamCreateFile(const std::string& path, uint64_t offset, uint64_t length,
                                   uint32_t flags) override;
  bool StreamFree(player::HSTREAM handle) override;
  uint64_t ChannelGetLength(uint32_t handle, uint32_t mode) override;
  double ChannelBytes2Seconds(uint32_t handle, uint64_t bytes) override;
  uint64_t ChannelSeconds2Bytes(uint32_t handle, double seconds) override;
  bool ChannelSetPosition(uint32_t handle, uint64_t pos, uint32_t mode) override;
  uint64_t ChannelGetPosition(uint32_t handle, uint32_t mode) override;
  bool ChannelPlay(uint32_t handle, bool restart) override;
  bool ChannelPause(uint32_t handle) override;
  bool ChannelStop(uint32_t handle) override;
  uint32_t ChannelIsActive(uint32_t handle) override;
  player::HSYNC ChannelSetSync(uint32_t handle, uint32_t type, uint64_t param,
                               player::SyncProc proc, void* user) override;
  uint32_t ChannelGetData(uint32_t handle, void* buffer, uint32_t length) override;

  // Calls the end syncs of the stream from another thread, as the engine does.
  void endStreamOnItsThread(player::HSTREAM handle);
  std::vector<std::string> takeCalls();

  struct Stream {
    player::HSTREAM handle = 0;
    uint64_t length = 0;
    uint64_t position = 0;
    uint32_t state = player::BASS_ACTIVE_STOPPED;
    std::vector<std::pair<player::SyncProc, void*>> syncs;
  };
  Stream* stream(player::HSTREAM handle);

  // Set by the test.
  std::vector<std::string> devices;  // names of devices 1..n
  std::vector<int32_t> failingInit;  // devices whose Init fails
  double nextLengthSeconds = 125.7;  // of the next stream created
  bool createFails = false;
  std::vector<float> fft;  // what FFT requests return (512 values)

 private:
  std::vector<std::string> calls_;
  std::vector<Stream> streams_;
  player::HSTREAM nextHandle_ = 1;
};

}  // namespace audioplayer::testing
