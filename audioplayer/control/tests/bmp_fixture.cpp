/*
 * Writes picture files for tests into a temporary directory: images saved through GdkPixbuf,
 * metafiles built record by record, and bitmaps and icons written field by field so that their
 * declared sizes, tables, offsets and held data can be set on purpose. Bytes collects
 * little-endian fields and saves them. Where a header needs the records' total size or count, the
 * records are built first and appended after the header. TempDir makes a unique directory and
 * removes it, with everything in it, when it goes.
 */
#include "audioplayer/control/tests/bmp_fixture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>
#include <stdexcept>

namespace audioplayer::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "control-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the directory it created.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code form keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Fills four quadrants split at width / 2 and height / 2, with colour index 0 at top left, 1 at
// top right, 2 at bottom left and 3 at bottom right; for width 5, x 0 and 1 are left and 2 to 4
// are right.
void WriteBlocksPixbuf(const std::string& path, int32_t width, int32_t height, const char* format) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Rows lie stride bytes apart, which may exceed width * 3, so each pixel is addressed through
  // the stride.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* c = colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
      guchar* p = pixels + y * stride + x * 3;
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
    }
  }
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), format, &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    // The message is copied before the error is freed.
    const std::string why = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("cannot write " + path + ": " + why);
  }
}

void WriteBlocksBmp(const std::string& path, int32_t width, int32_t height) {
  WriteBlocksPixbuf(path, width, height, "bmp");
}

namespace {

// Little-endian record bytes.
struct Bytes {
  std::vector<uint8_t> b;
  void u16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  // The low half goes first, so both widths come out little-endian.
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void append(const Bytes& other) { b.insert(b.end(), other.b.begin(), other.b.end()); }
  void save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
  }
};

// The same split at w / 2 and h / 2 as WriteBlocksPixbuf, with the right and bottom rectangles
// reaching w and h.
std::vector<FilledRect> quarters(int32_t w, int32_t h) {
  return {{0x0000FF, 0, 0, w / 2, h / 2},
          {0x00FF00, w / 2, 0, w, h / 2},
          {0xFF0000, 0, h / 2, w / 2, h},
          {0xFFFFFF, w / 2, h / 2, w, h}};
}

}  // namespace

void WriteWmf(const std::string& path, int32_t width, int32_t height, const std::vector<FilledRect>& rects,
              int32_t origin, WmfUnits units) {
  // Twips give 15 units per pixel, so the placeable header's units per inch come to 96 * 15 =
  // 1440. origin shifts every coordinate: with origin 10, pixel 4 is 210 in twips.
  const int32_t perPixel = units == WmfUnits::AnisotropicTwips ? 15 : 1;
  const auto at = [&](int32_t px) { return (origin + px) * perPixel; };
  Bytes records;
  uint32_t largest = 0;
  // Parameters are 16-bit words, points given y before x.
  const auto record = [&](uint16_t function, std::vector<int32_t> params) {
    const auto words = static_cast<uint32_t>(3 + params.size());
    largest = std::max(largest, words);
    records.u32(words);
    records.u16(function);
    for (int32_t p : params) records.u16(static_cast<uint32_t>(p));
  };
  if (units == WmfUnits::AnisotropicTwips) record(0x0103, {8});  // SETMAPMODE, MM_ANISOTROPIC
  record(0x020B, {at(0), at(0)});                                  // SETWINDOWORG
  record(0x020C, {height * perPixel, width * perPixel});           // SETWINDOWEXT
  // The pen takes object slot 0 and each brush slot 1. Each brush is deleted after its rectangle
  // so the next one reuses slot 1, which is why the header declares two objects.
  record(0x02FA, {5, 0, 0, 0, 0});   // CREATEPENINDIRECT, null pen
  record(0x012D, {0});               // SELECTOBJECT
  for (const FilledRect& r : rects) {
    // A solid brush: style 0, the colour split into its low and high words, hatch 0.
    record(0x02FC, {0, static_cast<int32_t>(r.colour & 0xFFFF), static_cast<int32_t>(r.colour >> 16), 0});
    record(0x012D, {1});  // the solid brush just made
    record(0x041B, {at(r.bottom), at(r.right), at(r.top), at(r.left)});  // RECTANGLE
    record(0x01F0, {1});  // DELETEOBJECT
  }
  record(0x0000, {});  // EOF

  Bytes file;  // placeable header: key, handle, bounds, units per inch, reserved, checksum
  file.u32(0x9AC6CDD7);
  file.u16(0);
  for (int32_t v : {at(0), at(0), at(width), at(height)}) file.u16(static_cast<uint32_t>(v));
  file.u16(static_cast<uint32_t>(96 * perPixel));
  file.u32(0);
  uint16_t checksum = 0;
  // The checksum is the XOR of the ten words written so far, key through reserved, so it has to be
  // computed before it is appended.
  for (size_t i = 0; i < 20; i += 2) checksum ^= static_cast<uint16_t>(file.b[i] | file.b[i + 1] << 8);
  file.u16(checksum);
  // Metafile header: in memory, 9 words, version 3, size in words, two objects, largest record.
  file.u16(1);
  file.u16(9);
  file.u16(0x0300);
  // The size in words is the 9 header words plus the records, whose byte count is always even
  // because only 16- and 32-bit fields are written.
  file.u32(static_cast<uint32_t>(9 + records.b.size() / 2));
  file.u16(2);
  file.u32(largest);
  file.u16(0);
  file.append(records);
  file.save(path);
}

void WriteEmf(const std::string& path, int32_t width, int32_t height, const std::vector<FilledRect>& rects,
              int32_t origin) {
  Bytes records;
  uint32_t count = 1;  // the header
  const auto record = [&](uint32_t type, std::vector<uint32_t> params) {
    records.u32(type);
    // An EMF record's size is in bytes: 8 for the type and size, plus 4 per parameter.
    records.u32(static_cast<uint32_t>(8 + 4 * params.size()));
    for (uint32_t p : params) records.u32(p);
    ++count;
  };
  const auto at = [origin](int32_t v) { return static_cast<uint32_t>(origin + v); };
  // What the drawing covers, inclusive: the header's bounds.
  int32_t left = width, top = height, right = 0, bottom = 0;
  record(37, {0x80000008});  // SELECTOBJECT, the stock null pen
  for (const FilledRect& r : rects) {
    record(39, {1, 0, r.colour, 0});  // CREATEBRUSHINDIRECT, solid
    record(37, {1});
    record(43, {at(r.left), at(r.top), at(r.right), at(r.bottom)});  // RECTANGLE
    record(37, {0x80000000});  // the stock white brush, so the own one can go
    record(40, {1});           // DELETEOBJECT
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.right);
    bottom = std::max(bottom, r.bottom);
  }
  // The last parameter repeats this record's own size, 8 + 3 * 4 = 20.
  record(14, {0, 16, 20});  // EOF

  // A 96 dpi reference device: 960 pixels on 254 mm each way; the frame in 0.01 mm.
  const auto himetric = [](int32_t px) { return static_cast<uint32_t>((px * 2540 + 48) / 96); };
  Bytes file;
  file.u32(1);
  file.u32(88);
  // The bounds are inclusive, hence right - 1 and bottom - 1.
  for (uint32_t v : {at(left), at(top), at(right - 1), at(bottom - 1)}) file.u32(v);
  for (uint32_t v : {himetric(origin), himetric(origin), himetric(origin + width), himetric(origin + height)})
    file.u32(v);
  file.u32(0x464D4520);  // " EMF"
  file.u32(0x10000);
  file.u32(static_cast<uint32_t>(88 + records.b.size()));
  file.u32(count);
  file.u16(2);  // handles, with the reserved 0
  file.u16(0);
  // Then no description, no palette, and the reference device's size in pixels and in millimetres,
  // which brings the header to its declared 88 bytes.
  for (uint32_t v : {0u, 0u, 0u, 960u, 960u, 254u, 254u}) file.u32(v);
  file.append(records);
  file.save(path);
}

void WriteBlocksWmf(const std::string& path, int32_t width, int32_t height) {
  WriteWmf(path, width, height, quarters(width, height));
}

void WriteBlocksEmf(const std::string& path, int32_t width, int32_t height) {
  WriteEmf(path, width, height, quarters(width, height));
}

// Declares width by height as 8-bit run-length data, but whatever size is declared it holds only
// one run of one pixel of colour 0, then end of line and end of bitmap. The file is 14 + 40 + 4 +
// 6 = 64 bytes.
void WriteRunLengthBmp(const std::string& path, int32_t width, int32_t height) {
  Bytes file;
  file.u16(0x4D42);  // "BM"
  file.u32(64);
  file.u32(0);
  file.u32(58);  // the pixels follow the one palette entry
  file.u32(40);
  file.u32(static_cast<uint32_t>(width));
  file.u32(static_cast<uint32_t>(height));
  file.u16(1);
  file.u16(8);
  file.u32(1);  // run-length encoded, 8 bits
  file.u32(6);
  file.u32(0);
  file.u32(0);
  file.u32(1);  // one colour
  file.u32(0);
  file.u32(0x0000FF);
  for (uint8_t b : {1, 0, 0, 0, 0, 1}) file.b.push_back(b);  // one pixel, end of line, end of bitmap
  file.save(path);
}

void WriteRedBmp(const std::string& path, int32_t width, int32_t height, int32_t bits, int32_t gap) {
  // Rows are padded to 4 bytes: width 3 at 16 bits needs 48 bits, and (48 + 31) / 32 * 4 = 8
  // bytes.
  const uint32_t stride = static_cast<uint32_t>(width * bits + 31) / 32 * 4;
  // Up to 8 bits the table holds two colours; above that it holds three colour masks instead.
  const uint32_t table = bits <= 8 ? 2 * 4 : 3 * 4;
  // gap zero bytes sit between the table and the pixels, and the offset counts them, so the pixels
  // start past the table's end.
  const uint32_t offset = 54 + table + static_cast<uint32_t>(gap);
  Bytes file;
  file.u16(0x4D42);
  file.u32(offset + stride * static_cast<uint32_t>(height));
  file.u32(0);
  file.u32(offset);
  file.u32(40);
  file.u32(static_cast<uint32_t>(width));
  file.u32(static_cast<uint32_t>(height));
  file.u16(1);
  file.u16(static_cast<uint32_t>(bits));
  file.u32(bits <= 8 ? 0 : 3);  // plain, or with colour masks
  for (int i = 0; i < 3; ++i) file.u32(0);
  file.u32(bits <= 8 ? 2 : 0);  // colours in the table
  file.u32(0);
  if (bits <= 8) {
    file.u32(0x000000);
    file.u32(0xFF0000);
  } else {
    for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) file.u32(mask);
  }
  file.b.resize(file.b.size() + static_cast<size_t>(gap), 0);
  // The 16-bit pixel 0xF800, equal to the first mask, is written low byte first, so x alternates
  // between the two bytes; 4-bit pixels put index 1 in both nibbles.
  const uint8_t pixel[2] = {static_cast<uint8_t>(bits == 4 ? 0x11 : bits == 8 ? 1 : 0x00),
                            static_cast<uint8_t>(bits == 16 ? 0xF8 : 0)};
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = file.b.size();
    for (int32_t x = 0; x < width * bits / 8; ++x) file.b.push_back(bits == 16 ? pixel[x % 2] : pixel[0]);
    // Each row is padded with zeros to the stride.
    file.b.resize(row + stride, 0);
  }
  file.save(path);
}

// The file size and the height declare rows rows, but only heldRows rows of 0x80 bytes follow the
// 54-byte header, with no table.
void WriteShortBmp(const std::string& path, int32_t width, int32_t rows, int32_t heldRows) {
  const uint32_t stride = static_cast<uint32_t>(width * 3 + 3) / 4 * 4;
  Bytes file;
  file.u16(0x4D42);
  file.u32(54 + stride * static_cast<uint32_t>(rows));  // what the file should have been
  file.u32(0);
  file.u32(54);
  file.u32(40);
  file.u32(static_cast<uint32_t>(width));
  file.u32(static_cast<uint32_t>(rows));
  file.u16(1);
  file.u16(24);
  // Compression, image size, both resolutions and both colour counts are all 0.
  for (int i = 0; i < 6; ++i) file.u32(0);
  file.b.resize(file.b.size() + stride * static_cast<uint32_t>(heldRows), 0x80);
  file.save(path);
}

// One 32-bit image whose directory entry and bitmap header describe width by height, followed by
// heldBytes bytes of data, which need not cover all of its pixels.
void WriteIcon(const std::string& path, int32_t width, int32_t height, int64_t heldBytes) {
  Bytes file;
  file.u16(0);
  file.u16(1);  // an icon
  file.u16(1);  // of one image
  // The directory's width and height are single bytes, so only their low 8 bits are written.
  file.b.push_back(static_cast<uint8_t>(width));
  file.b.push_back(static_cast<uint8_t>(height));
  file.u16(0);
  file.u16(1);
  file.u16(32);
  // The image's byte count, then its offset: 6 for the directory header plus 16 for the one entry.
  file.u32(static_cast<uint32_t>(40 + heldBytes));
  file.u32(22);
  file.u32(40);
  file.u32(static_cast<uint32_t>(width));
  file.u32(static_cast<uint32_t>(2 * height));  // the colours and the mask
  file.u16(1);
  file.u16(32);
  for (int i = 0; i < 6; ++i) file.u32(0);
  file.b.resize(file.b.size() + static_cast<size_t>(heldBytes), 0x40);
  file.save(path);
}

}  // namespace audioplayer::testing
