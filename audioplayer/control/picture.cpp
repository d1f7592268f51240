/*
 * LoadPicture chooses a decoder by the file's lower-cased extension, reads the whole file into
 * memory and wraps the decoder's cairo image in a shared Picture, which releases that one surface
 * reference when destroyed. BuiltInBackground paints its own image instead of reading one.
 * NewImageSurface turns cairo's error surface into an exception, so every surface a Picture
 * receives from it is usable.
 */
#include "audioplayer/control/picture.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "audioplayer/control/picture_decoders.h"

namespace audioplayer {

Picture::Picture(Kind kind, cairo_surface_t* surface) : kind_(kind), surface_(surface) {}

// Releases the reference the constructor took over; copying is deleted, so it is released exactly
// once.
Picture::~Picture() { cairo_surface_destroy(surface_); }

int32_t Picture::width() const { return cairo_image_surface_get_width(surface_); }

int32_t Picture::height() const { return cairo_image_surface_get_height(surface_); }

std::shared_ptr<const Picture> LoadPicture(const std::string& path) {
  // A path with no extension gives "", which matches no format and throws below.
  std::string ext = std::filesystem::path(path).extension().string();
  // ".BMP" becomes ".bmp", so the table's lower-case extensions match in any case.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Format {
    const char* extension;
    Picture::Kind kind;
    cairo_surface_t* (*decode)(std::string_view);
  };
  static constexpr Format kFormats[] = {
      {".bmp", Picture::Kind::Bitmap, DecodeBitmap},
      {".ico", Picture::Kind::Icon, DecodeIcon},
      {".wmf", Picture::Kind::Metafile, DecodeWindowsMetafile},
      {".emf", Picture::Kind::EnhMetafile, DecodeEnhancedMetafile},
  };
  const Format* format = nullptr;
  for (const Format& f : kFormats)
    if (ext == f.extension) format = &f;
  if (!format) throw std::runtime_error("Unknown picture file extension (" + ext + ")");
  std::error_code ec;
  // The error_code overload returns false instead of throwing, so a missing or unreadable path
  // gets this message.
  if (!std::filesystem::is_regular_file(path, ec))
    throw std::runtime_error("Cannot open picture file " + path);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) throw std::runtime_error("Cannot read picture file " + path);
  // A decoder that throws returns no surface, so nothing is left to free here; only its reason
  // gains the path.
  try {
    return std::make_shared<Picture>(format->kind, format->decode(bytes));
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("Cannot read picture file " + path + ": " + e.what());
  }
}

std::shared_ptr<const Picture> BuiltInBackground() {
  constexpr int w = 269;
  constexpr int h = 154;
  cairo_surface_t* surface = NewImageSurface(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  // The gradient runs from y 0 to y 154, so each row has one colour, lighter at the top.
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(gradient, 0.0, 0.20, 0.24, 0.32);
  cairo_pattern_add_color_stop_rgb(gradient, 1.0, 0.05, 0.06, 0.10);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return std::make_shared<Picture>(Picture::Kind::Bitmap, surface);
}

cairo_surface_t* NewImageSurface(cairo_format_t format, int32_t width, int32_t height) {
  cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
  // Cairo returns an error surface rather than null, and that surface still needs destroying.
  const cairo_status_t status = cairo_surface_status(surface);
  if (status == CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_destroy(surface);
  throw std::runtime_error("Cannot make a " + std::to_string(width) + " x " + std::to_string(height) +
                           " image: " + cairo_status_to_string(status));
}

}  // namespace audioplayer
