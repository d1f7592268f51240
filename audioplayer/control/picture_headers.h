// What a bitmap's or an icon's own headers declare, read before any decoder sees the
// file, so that a picture can be refused before anything is allocated for it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace audioplayer {

struct DeclaredImage {
  int64_t width = 0;
  int64_t height = 0;
  // The file holds all the pixel data the headers promise.
  bool dataComplete = true;
};

// A bitmap's image and where its pixels lie: after its colour table or masks (`tableEnd`),
// or further on, where the file header's offset puts them (`pixelsAt`).
struct DeclaredBitmap : DeclaredImage {
  uint64_t tableEnd = 0;
  uint64_t pixelsAt = 0;
};

// What a .bmp declares. Throws std::runtime_error when its headers are cut short or damaged.
DeclaredBitmap ReadBitmapHeaders(std::string_view bytes);

// The images of an .ico (or .cur) that its decoder may pick: those stored as bitmaps, not
// compressed ones. Throws std::runtime_error when the directory or a bitmap header is cut
// short or damaged.
std::vector<DeclaredImage> ReadIconHeaders(std::string_view bytes);

}  // namespace audioplayer
