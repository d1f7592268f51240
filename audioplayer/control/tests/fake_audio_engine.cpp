/*
 * Streams live in a vector looked up by handle, get handles counting up from 1, and take their
 * lengths and positions from a fixed byte rate. Init, Free, SetVolume, stream creation and
 * freeing, positioning, play, pause, stop, syncs and data requests each append a line of text to
 * calls_, which takeCalls hands over and empties. Reads such as ChannelGetPosition record nothing.
 * endStreamOnItsThread marks a stream ended, then runs its end syncs on another thread and waits
 * for them.
 */
#include "audioplayer/control/tests/fake_audio_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>

namespace audioplayer::testing {

using namespace player;

namespace {
// Formats a recorded call as a name and one number: call("ChannelPlay", 3) gives "ChannelPlay(3)".
std::string call(const char* name, uint64_t a) { return std::string(name) + "(" + std::to_string(a) + ")"; }
}  // namespace

// Returns what was recorded since the last take and leaves the log empty, so each check sees only
// its own step.
std::vector<std::string> FakeAudioEngine::takeCalls() { return std::exchange(calls_, {}); }

// The pointer stays valid only until streams_ next grows or shrinks.
FakeAudioEngine::Stream* FakeAudioEngine::stream(HSTREAM handle) {
  for (Stream& s : streams_)
    if (s.handle == handle) return &s;
  return nullptr;
}

bool FakeAudioEngine::Init(int32_t device, uint32_t, uint32_t) {
  calls_.push_back("Init(" + std::to_string(device) + ")");
  // Recorded either way; fails only for a device listed in failingInit.
  return std::find(failingInit.begin(), failingInit.end(), device) == failingInit.end();
}

bool FakeAudioEngine::Free() {
  calls_.push_back("Free");
  streams_.clear();
  return true;
}

bool FakeAudioEngine::GetDeviceInfo(uint32_t device, DeviceInfo* info) {
  // Devices count from 1, so device 1 is devices[0]; 0 or one past the end fails.
  if (device < 1 || device > devices.size()) return false;
  info->name = devices[device - 1];
  return true;
}

uint32_t FakeAudioEngine::OutputDeviceCount() { return static_cast<uint32_t>(devices.size()); }

bool FakeAudioEngine::SetVolume(float volume) {
  char text[32];
  std::snprintf(text, sizeof text, "SetVolume(%.2f)", volume);
  calls_.push_back(text);
  return true;
}

HSTREAM FakeAudioEngine::StreamCreateFile(const std::string& path, uint64_t, uint64_t, uint32_t) {
  calls_.push_back("StreamCreateFile(" + path + ")");
  // Recorded before failing, so a test sees the attempt; 0 is the failure handle.
  if (createFails) return 0;
  Stream s;
  s.handle = nextHandle_++;
  // Rounded to whole bytes: the default 125.7 s gives 4022400.
  s.length = static_cast<uint64_t>(std::llround(nextLengthSeconds * kBytesPerSecond));
  streams_.push_back(s);
  return s.handle;
}

bool FakeAudioEngine::StreamFree(HSTREAM handle) {
  calls_.push_back(call("StreamFree", handle));
  const auto before = streams_.size();
  std::erase_if(streams_, [handle](const Stream& s) { return s.handle == handle; });
  // True only if a stream with that handle existed.
  return streams_.size() != before;
}

uint64_t FakeAudioEngine::ChannelGetLength(uint32_t handle, uint32_t) {
  Stream* s = stream(handle);
  return s ? s->length : kBadLength;
}

double FakeAudioEngine::ChannelBytes2Seconds(uint32_t handle, uint64_t bytes) {
  return stream(handle) ? static_cast<double>(bytes) / kBytesPerSecond : -1.0;
}

uint64_t FakeAudioEngine::ChannelSeconds2Bytes(uint32_t handle, double seconds) {
  // The negated comparison also turns NaN away.
  if (!stream(handle) || !(seconds >= 0)) return kBadLength;
  // Floors to whole 4-byte frames at 8000 a second; the 1e-9 keeps a product such as 799.9999999
  // from losing a frame.
  return static_cast<uint64_t>(std::floor(seconds * 8000 + 1e-9)) * 4;
}

bool FakeAudioEngine::ChannelSetPosition(uint32_t handle, uint64_t pos, uint32_t) {
  calls_.push_back("ChannelSetPosition(" + std::to_string(handle) + "," + std::to_string(pos) + ")");
  Stream* s = stream(handle);
  // A position may equal the length but not pass it.
  if (!s || pos > s->length) return false;
  s->position = pos;
  return true;
}

uint64_t FakeAudioEngine::ChannelGetPosition(uint32_t handle, uint32_t) {
  Stream* s = stream(handle);
  return s ? s->position : kBadLength;
}

bool FakeAudioEngine::ChannelPlay(uint32_t handle, bool) {
  calls_.push_back(call("ChannelPlay", handle));
  Stream* s = stream(handle);
  if (!s) return false;
  s->state = BASS_ACTIVE_PLAYING;
  return true;
}

bool FakeAudioEngine::ChannelPause(uint32_t handle) {
  calls_.push_back(call("ChannelPause", handle));
  Stream* s = stream(handle);
  // Only a playing stream can be paused.
  if (!s || s->state != BASS_ACTIVE_PLAYING) return false;
  s->state = BASS_ACTIVE_PAUSED;
  return true;
}

bool FakeAudioEngine::ChannelStop(uint32_t handle) {
  calls_.push_back(call("ChannelStop", handle));
  Stream* s = stream(handle);
  if (!s) return false;
  s->state = BASS_ACTIVE_STOPPED;
  return true;
}

uint32_t FakeAudioEngine::ChannelIsActive(uint32_t handle) {
  Stream* s = stream(handle);
  // Unknown handles read as stopped.
  return s ? s->state : BASS_ACTIVE_STOPPED;
}

HSYNC FakeAudioEngine::ChannelSetSync(uint32_t handle, uint32_t type, uint64_t, SyncProc proc,
                                      void* user) {
  calls_.push_back(call("ChannelSetSync", handle));
  Stream* s = stream(handle);
  // Only end syncs are kept; the handle returned is the sync's 1-based index within its own
  // stream.
  if (!s || type != BASS_SYNC_END) return 0;
  s->syncs.emplace_back(proc, user);
  return static_cast<HSYNC>(s->syncs.size());
}

uint32_t FakeAudioEngine::ChannelGetData(uint32_t handle, void* buffer, uint32_t length) {
  calls_.push_back(call("ChannelGetData", handle));
  // Only 1024-point FFT requests succeed: 512 floats from fft, zero past its end, 4096 bytes.
  if (!stream(handle) || length != BASS_DATA_FFT1024) return kBadData;
  auto* out = static_cast<float*>(buffer);
  for (size_t i = 0; i < 512; ++i) out[i] = i < fft.size() ? fft[i] : 0.0f;
  return 4096;
}

void FakeAudioEngine::endStreamOnItsThread(HSTREAM handle) {
  Stream* s = stream(handle);
  if (!s) return;
  s->state = BASS_ACTIVE_STOPPED;
  // Set before the syncs run, so a callback sees the stream finished.
  s->position = s->length;
  // The copy keeps the thread off streams_; the join means every callback has returned before this
  // does.
  const auto syncs = s->syncs;
  std::thread([syncs, handle] {
    for (auto [proc, user] : syncs) proc(1, handle, 0, user);
  }).join();
}

}  // namespace audioplayer::testing
