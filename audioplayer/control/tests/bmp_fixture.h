// Test pictures: a temporary folder and a bitmap file of four solid quarters
// (red, green on top; blue, white below).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace audioplayer::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteBlocksBmp(const std::string& path, int32_t width, int32_t height);

}  // namespace audioplayer::testing
