#include "audioplayer/control/picture_headers.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "audioplayer/control/little_endian.h"

namespace audioplayer {

namespace {

// The header sizes gdk-pixbuf's bitmap reader knows (core, info, v3 with masks, OS/2 v2, v4, v5).
bool knownBitmapHeader(uint32_t size) {
  for (uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
    if (size == known) return true;
  return false;
}

// Bytes of one row of `width` pixels of `bits` each, padded to whole 32-bit words.
int64_t rowBytes(int64_t width, int64_t bits) { return (width * bits + 31) / 32 * 4; }

// Whether `rows` rows of `stride` bytes each fit in the file from `at` on.
bool rowsFit(std::string_view bytes, uint64_t at, int64_t stride, int64_t rows) {
  if (at > bytes.size()) return false;
  const uint64_t left = bytes.size() - at;
  return rows <= 0 || stride <= 0 || static_cast<uint64_t>(stride) <= left / static_cast<uint64_t>(rows);
}

// Whether run-length data from `at` on reaches its end (or fills every row) before the
// file ends. Pairs of bytes: a count and a colour, or 0 and an escape (0 end of line, 1 end
// of bitmap, 2 a move right and down, more: that many pixels follow, padded to 16 bits).
bool runLengthComplete(std::string_view bytes, uint64_t at, int64_t rows, bool fourBits) {
  int64_t row = 0;
  while (at + 2 <= bytes.size()) {
    const auto count = static_cast<uint8_t>(bytes[at]);
    const auto value = static_cast<uint8_t>(bytes[at + 1]);
    at += 2;
    if (count != 0) continue;
    if (value == 1) return true;
    if (value == 0) {
      if (++row >= rows) return true;
    } else if (value == 2) {
      if (at + 2 > bytes.size()) return false;
      row += static_cast<uint8_t>(bytes[at + 1]);
      if (row >= rows) return true;
      at += 2;
    } else {
      const uint64_t pixelBytes = fourBits ? (value + 1u) / 2 : value;
      at += (pixelBytes + 1) / 2 * 2;
    }
  }
  return false;
}

}  // namespace

DeclaredBitmap ReadBitmapHeaders(std::string_view bytes) {
  // The file header (14 bytes: "BM", size, reserved, pixel offset), then the bitmap header.
  if (bytes.size() < 18 || bytes[0] != 'B' || bytes[1] != 'M') throw std::runtime_error("Not a bmp picture");
  const uint32_t headerSize = ReadU32(bytes, 14);
  if (!knownBitmapHeader(headerSize)) throw std::runtime_error("Damaged bmp picture (unknown header)");
  if (bytes.size() < 14 + headerSize) throw std::runtime_error("Damaged bmp picture (header cut short)");
  DeclaredBitmap image;
  int64_t bits = 0;
  uint32_t compression = 0;
  if (headerSize == 12) {
    image.width = ReadI16(bytes, 18);
    image.height = ReadI16(bytes, 20);
    bits = ReadU16(bytes, 24);
  } else {
    image.width = ReadI32(bytes, 18);
    image.height = ReadI32(bytes, 22);
    bits = ReadU16(bytes, 28);
    compression = ReadU32(bytes, 30);
  }
  // A negative height is a picture stored top row first.
  if (image.height < 0) image.height = -image.height;
  // Between the headers and the pixels: the colour table of up to 8 bits a pixel (the colours
  // the header counts, all of them when it counts none; 3 bytes a colour after a core header),
  // or the colour masks after a 40- or 64-byte header.
  uint64_t table = 0;
  if (bits <= 8) {
    const uint64_t counted = headerSize == 12 ? 0 : ReadU32(bytes, 46);
    table = (counted != 0 ? counted : uint64_t{1} << bits) * (headerSize == 12 ? 3 : 4);
  } else if (compression == 3 && (headerSize == 40 || headerSize == 64)) {
    table = 12;
  }
  image.tableEnd = 14 + uint64_t{headerSize} + table;
  // The pixels start where the file header says, and never inside the headers or the table.
  image.pixelsAt = std::max<uint64_t>(ReadU32(bytes, 10), image.tableEnd);
  switch (compression) {
    case 0:  // plain rows
    case 3:  // plain rows with colour masks
      image.dataComplete = rowsFit(bytes, image.pixelsAt, rowBytes(image.width, bits), image.height);
      break;
    case 1: image.dataComplete = runLengthComplete(bytes, image.pixelsAt, image.height, false); break;
    case 2: image.dataComplete = runLengthComplete(bytes, image.pixelsAt, image.height, true); break;
    default: break;  // a compression the decoder refuses anyway
  }
  return image;
}

std::vector<DeclaredImage> ReadIconHeaders(std::string_view bytes) {
  // Reserved 0, type (1 icon, 2 cursor), count; then 16 bytes an image, its data's offset last.
  if (bytes.size() < 6 || ReadU16(bytes, 0) != 0 || (ReadU16(bytes, 2) != 1 && ReadU16(bytes, 2) != 2))
    throw std::runtime_error("Not an ico picture");
  const uint32_t count = ReadU16(bytes, 4);
  if (count == 0 || bytes.size() < 6 + 16 * size_t{count})
    throw std::runtime_error("Damaged ico picture (directory cut short)");
  std::vector<DeclaredImage> images;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = ReadU32(bytes, 6 + 16 * size_t{i} + 12);
    if (at > bytes.size() || bytes.size() - at < 40)
      throw std::runtime_error("Damaged ico picture (image header cut short)");
    // Compressed images (PNG) are passed over by the decoder.
    if (ReadU32(bytes, at + 16) != 0) continue;
    // The height counts the colour rows and the mask's; 0 stands for 256.
    DeclaredImage image{ReadI32(bytes, at + 4), ReadI32(bytes, at + 8) / 2};
    if (image.width == 0) image.width = 256;
    if (image.height == 0) image.height = 256;
    if (image.width < 0) image.width = -image.width;
    if (image.height < 0) image.height = -image.height;
    // After the header: the palette (all the colours of up to 8 bits when it names no count),
    // the colour rows, then the mask's rows of one bit a pixel.
    const int64_t bits = ReadU16(bytes, at + 14);
    const int64_t colours = ReadU32(bytes, at + 32);
    const int64_t palette = 4 * (colours != 0 ? colours : bits <= 8 ? int64_t{1} << bits : 0);
    const uint64_t rows = uint64_t{at} + ReadU32(bytes, at) + static_cast<uint64_t>(palette);
    image.dataComplete = rowsFit(bytes, rows, rowBytes(image.width, bits) + rowBytes(image.width, 1), image.height);
    images.push_back(image);
  }
  return images;
}

}  // namespace audioplayer
