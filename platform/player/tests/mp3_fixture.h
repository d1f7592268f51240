// Test fixtures: a private temporary folder, and MP3 files of a sine tone
// encoded at test time, with the encoder's tag so their length is exact.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace player::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct ToneSpec {
  int32_t rate = 8000;
  int32_t channels = 2;
  int32_t kbps = 32;
  double seconds = 3.0;
  double frequency = 1000.0;
  double amplitude = 0.5;
};

// The recording format: 3 s of 1 kHz at 8000 Hz stereo, 32 kbit/s.
inline ToneSpec RecordingTone() { return {}; }

// Throws std::runtime_error when the file cannot be written.
void WriteToneMp3(const std::string& path, const ToneSpec& spec);

}  // namespace player::testing
