// The playback interface the player control is written against: stream handles,
// byte positions, end-of-stream syncs and FFT data, with a test double possible.
#pragma once

#include <cstdint>
#include <string>

namespace player {

using HSTREAM = uint32_t;
using HSYNC = uint32_t;

// Sync procedure: called on the engine's sync thread, never on the caller's.
using SyncProc = void (*)(HSYNC sync, uint32_t channel, uint32_t data, void* user);

constexpr uint32_t BASS_POS_BYTE = 0;

constexpr uint32_t BASS_ACTIVE_STOPPED = 0;
constexpr uint32_t BASS_ACTIVE_PLAYING = 1;
constexpr uint32_t BASS_ACTIVE_STALLED = 2;
constexpr uint32_t BASS_ACTIVE_PAUSED = 3;

constexpr uint32_t BASS_SYNC_END = 2;

constexpr uint32_t BASS_DATA_FFT256 = 0x80000000;
constexpr uint32_t BASS_DATA_FFT512 = 0x80000001;
constexpr uint32_t BASS_DATA_FFT1024 = 0x80000002;
constexpr uint32_t BASS_DATA_FFT2048 = 0x80000003;

constexpr uint32_t BASS_DEVICE_ENABLED = 1;
constexpr uint32_t BASS_DEVICE_DEFAULT = 2;
constexpr uint32_t BASS_DEVICE_INIT = 4;

constexpr uint64_t kBadLength = UINT64_MAX;
constexpr uint32_t kBadData = 0xFFFFFFFF;

// Error codes of the last failed call on the calling thread.
enum ErrorCode : int32_t {
  BASS_OK = 0,
  BASS_ERROR_FILEOPEN = 2,
  BASS_ERROR_DRIVER = 3,
  BASS_ERROR_HANDLE = 5,
  BASS_ERROR_POSITION = 7,
  BASS_ERROR_INIT = 8,
  BASS_ERROR_START = 9,
  BASS_ERROR_ALREADY = 14,
  BASS_ERROR_ILLTYPE = 19,
  BASS_ERROR_ILLPARAM = 20,
  BASS_ERROR_DEVICE = 23,
  BASS_ERROR_NOPLAY = 24,
  BASS_ERROR_NOTAVAIL = 37,
  BASS_ERROR_FILEFORM = 41,
};

struct DeviceInfo {
  std::string name;    // what a person sees, e.g. a sink's description
  std::string driver;  // the backend's own name for the device
  uint32_t flags = 0;  // BASS_DEVICE_*
};

class IAudioEngine {
 public:
  // device: -1 default real output (silent when none), 0 silent, 1..n outputs.
  virtual bool Init(int32_t device, uint32_t freq, uint32_t flags) = 0;
  virtual bool Free() = 0;
  virtual bool GetDeviceInfo(uint32_t device, DeviceInfo* info) = 0;
  virtual uint32_t OutputDeviceCount() = 0;
  virtual bool SetVolume(float volume) = 0;
  virtual int32_t ErrorGetCode() = 0;

  virtual HSTREAM StreamCreateFile(const std::string& path, uint64_t offset, uint64_t length,
                                   uint32_t flags) = 0;
  virtual bool StreamFree(HSTREAM handle) = 0;

  virtual uint64_t ChannelGetLength(uint32_t handle, uint32_t mode) = 0;
  virtual double ChannelBytes2Seconds(uint32_t handle, uint64_t bytes) = 0;
  virtual uint64_t ChannelSeconds2Bytes(uint32_t handle, double seconds) = 0;
  virtual bool ChannelSetPosition(uint32_t handle, uint64_t pos, uint32_t mode) = 0;
  virtual uint64_t ChannelGetPosition(uint32_t handle, uint32_t mode) = 0;
  virtual bool ChannelPlay(uint32_t handle, bool restart) = 0;
  virtual bool ChannelPause(uint32_t handle) = 0;
  virtual bool ChannelStop(uint32_t handle) = 0;
  virtual uint32_t ChannelIsActive(uint32_t handle) = 0;
  virtual HSYNC ChannelSetSync(uint32_t handle, uint32_t type, uint64_t param, SyncProc proc,
                               void* user) = 0;
  virtual uint32_t ChannelGetData(uint32_t handle, void* buffer, uint32_t length) = 0;

 protected:
  ~IAudioEngine() = default;
};

}  // namespace player
