// Test pictures: a temporary folder and picture files of four solid quarters (red,
// green on top; blue, white below) in each format the control reads: bitmap and icon
// through gdk-pixbuf, a placeable WMF and an EMF written record by record.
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
// Also "png"; icons are at most 256 x 256.
void WriteBlocksPixbuf(const std::string& path, int32_t width, int32_t height, const char* format);
// width x height units at 96 per inch, so drawn at width x height pixels.
void WriteBlocksWmf(const std::string& path, int32_t width, int32_t height);
// Bounds of width x height device pixels.
void WriteBlocksEmf(const std::string& path, int32_t width, int32_t height);

}  // namespace audioplayer::testing
