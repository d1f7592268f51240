#include "audioplayer/control/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace audioplayer {

Picture::Picture(Kind kind, cairo_surface_t* surface) : kind_(kind), surface_(surface) {}

Picture::~Picture() { cairo_surface_destroy(surface_); }

int32_t Picture::width() const { return cairo_image_surface_get_width(surface_); }

int32_t Picture::height() const { return cairo_image_surface_get_height(surface_); }

namespace {

// gdk-pixbuf rows are RGB(A) bytes; cairo wants premultiplied native ARGB.
cairo_surface_t* surfaceFromPixbuf(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf);
  const int h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int srcStride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
  cairo_surface_t* surface =
      cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  const int dstStride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    const guchar* s = src + static_cast<size_t>(y) * srcStride;
    auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
    for (int x = 0; x < w; ++x, s += channels) {
      const uint32_t a = alpha ? s[3] : 255;
      const auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
      d[x] = a << 24 | pre(s[0]) << 16 | pre(s[1]) << 8 | pre(s[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

std::shared_ptr<const Picture> LoadPicture(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  Picture::Kind kind;
  if (ext == ".bmp")
    kind = Picture::Kind::Bitmap;
  else if (ext == ".ico")
    kind = Picture::Kind::Icon;
  else if (ext == ".wmf")
    kind = Picture::Kind::Metafile;
  else
    throw std::runtime_error("Unknown picture file extension (" + ext + ")");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw std::runtime_error("Cannot open picture file " + path);
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) {
    std::string why = error ? error->message : "unreadable";
    if (error) g_error_free(error);
    throw std::runtime_error("Cannot read picture file " + path + ": " + why);
  }
  cairo_surface_t* surface = surfaceFromPixbuf(pixbuf);
  g_object_unref(pixbuf);
  return std::make_shared<Picture>(kind, surface);
}

std::shared_ptr<const Picture> BuiltInBackground() {
  constexpr int w = 269;
  constexpr int h = 154;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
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

}  // namespace audioplayer
