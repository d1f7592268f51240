// Test pictures: a temporary folder and picture files of four solid quarters (red,
// green on top; blue, white below) in each format the control reads: bitmap and icon
// through gdk-pixbuf, a placeable WMF and an EMF written record by record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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
// A frame of width x height device pixels at 96 per inch.
void WriteBlocksEmf(const std::string& path, int32_t width, int32_t height);

// A solid rectangle of a test metafile: its colour as a COLORREF (red in the low byte) and its
// edges in pixels at 96 per inch, from the frame's top left corner.
struct FilledRect {
  uint32_t colour;
  int32_t left, top, right, bottom;
};
// How a test WMF counts its coordinates: in the placeable header's units (96 per inch) as the
// player does by default, or as drawing programs write them, in twips (1440 per inch) mapped
// by its window in the anisotropic mapping mode.
enum class WmfUnits { Placeable, AnisotropicTwips };
// A placeable WMF or an EMF (on a 96 dpi reference device) whose frame is width x height
// pixels with its top left corner at (origin, origin) pixels of the metafile's own
// coordinates, drawing only `rects`.
void WriteWmf(const std::string& path, int32_t width, int32_t height, const std::vector<FilledRect>& rects,
              int32_t origin = 0, WmfUnits units = WmfUnits::Placeable);
void WriteEmf(const std::string& path, int32_t width, int32_t height, const std::vector<FilledRect>& rects,
              int32_t origin = 0);

// Hostile and damaged files, byte by byte.
// A 64-byte 8-bit run-length bitmap declaring width x height, one pixel drawn.
void WriteRunLengthBmp(const std::string& path, int32_t width, int32_t height);
// A bitmap of width x height red pixels, `bits` 4 or 8 (colour 1 of a two-colour table) or 16
// (BI_BITFIELDS 5-6-5, the masks after a 40-byte header), with `gap` unused bytes between its
// colour table or masks and its pixels, which the file header's pixel offset skips.
void WriteRedBmp(const std::string& path, int32_t width, int32_t height, int32_t bits, int32_t gap);
// A 24-bit bitmap declaring `rows` rows of `width` pixels and holding only `heldRows`.
void WriteShortBmp(const std::string& path, int32_t width, int32_t rows, int32_t heldRows);
// A 32-bit icon of one image declaring width x height, holding `heldBytes` bytes after its
// bitmap header (all it needs: 4 x width x height, then the mask).
void WriteIcon(const std::string& path, int32_t width, int32_t height, int64_t heldBytes);

}  // namespace audioplayer::testing
