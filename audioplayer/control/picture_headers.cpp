#include "audioplayer/control/picture_headers.h"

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

}  // namespace

DeclaredImage ReadBitmapHeaders(std::string_view bytes) {
  // The file header (14 bytes: "BM", size, reserved, pixel offset), then the bitmap header.
  if (bytes.size() < 18 || bytes[0] != 'B' || bytes[1] != 'M') throw std::runtime_error("Not a bmp picture");
  const uint32_t headerSize = ReadU32(bytes, 14);
  if (!knownBitmapHeader(headerSize)) throw std::runtime_error("Damaged bmp picture (unknown header)");
  if (bytes.size() < 14 + headerSize) throw std::runtime_error("Damaged bmp picture (header cut short)");
  DeclaredImage image;
  if (headerSize == 12) {
    image.width = ReadI16(bytes, 18);
    image.height = ReadI16(bytes, 20);
  } else {
    image.width = ReadI32(bytes, 18);
    image.height = ReadI32(bytes, 22);
  }
  // A negative height is a picture stored top row first.
  if (image.height < 0) image.height = -image.height;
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
    images.push_back(image);
  }
  return images;
}

}  // namespace audioplayer
