#include "audioplayer/control/picture_decoders.h"

#include <dlfcn.h>
#include <emf2svg.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace audioplayer {

namespace {

// Larger pictures than this are refused before anything is allocated for them.
constexpr int32_t kMaxSide = 8192;

std::runtime_error failure(const std::string& what, GError* error) {
  std::string why = what;
  if (error) {
    why += ": ";
    why += error->message;
    g_error_free(error);
  }
  return std::runtime_error(why);
}

int32_t readInt32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

int32_t readInt16(std::string_view bytes, size_t at) {
  const auto v = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  return static_cast<int16_t>(v);
}

void checkSize(int32_t width, int32_t height, const char* format) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    throw std::runtime_error(std::string("Unsupported ") + format + " size " + std::to_string(width) + " x " +
                             std::to_string(height));
}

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

// Runs gdk-pixbuf's loader of one format only (its name in gdk-pixbuf's list), never
// the one its content would suggest. width and height, when positive, set the size
// that scalable formats are drawn at.
cairo_surface_t* decodeWithPixbufLoader(std::string_view bytes, const char* format, int32_t width = 0,
                                        int32_t height = 0) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format, &error);
  if (!loader) throw failure(std::string("No ") + format + " decoder", error);
  if (width > 0 && height > 0) gdk_pixbuf_loader_set_size(loader, width, height);
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                               bytes.size(), &error);
  // Closed on every path: a loader left open complains when it is finalised.
  GError* closeError = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &closeError : nullptr);
  if (!written || !closed) {
    g_object_unref(loader);
    throw failure(std::string("Not a readable ") + format + " picture", written ? closeError : error);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf) {
    g_object_unref(loader);
    throw std::runtime_error(std::string("Not a readable ") + format + " picture");
  }
  cairo_surface_t* surface = surfaceFromPixbuf(pixbuf);
  g_object_unref(loader);
  return surface;
}

// libemf2svg brings its own metafile library, whose exported names clash with those of
// the library behind gdk-pixbuf's WMF loader; it is kept out of the process's global
// symbol scope so that each finds its own.
class Emf2Svg {
 public:
  using Convert = decltype(&emf2svg);

  static const Emf2Svg& instance() {
    static const Emf2Svg loaded;
    return loaded;
  }
  Convert convert() const {
    if (!convert_) throw std::runtime_error("The EMF decoder (libemf2svg) is not installed: " + why_);
    return convert_;
  }

 private:
  Emf2Svg() {
    void* library = dlopen("libemf2svg.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      why_ = dlerror();
      return;
    }
    convert_ = reinterpret_cast<Convert>(dlsym(library, "emf2svg"));
    if (!convert_) why_ = "no emf2svg entry";
  }

  Convert convert_ = nullptr;
  std::string why_;
};

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

}  // namespace

cairo_surface_t* DecodeBitmap(std::string_view bytes) { return decodeWithPixbufLoader(bytes, "bmp"); }

cairo_surface_t* DecodeIcon(std::string_view bytes) { return decodeWithPixbufLoader(bytes, "ico"); }

cairo_surface_t* DecodeWindowsMetafile(std::string_view bytes) {
  // The placeable header: key, handle, bounds (left, top, right, bottom), units per inch.
  constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
  if (bytes.size() < 22 || static_cast<uint32_t>(readInt32(bytes, 0)) != kPlaceableKey)
    throw std::runtime_error("Not a placeable wmf picture");
  const int32_t unitsPerInch = static_cast<uint16_t>(readInt16(bytes, 14));
  if (unitsPerInch == 0) throw std::runtime_error("Not a placeable wmf picture (no units per inch)");
  const auto pixels = [unitsPerInch](int32_t from, int32_t to) {
    const int64_t units = to > from ? int64_t{to} - from : int64_t{from} - to;
    return static_cast<int32_t>(std::min<int64_t>((units * 96 + unitsPerInch / 2) / unitsPerInch, kMaxSide + 1));
  };
  const int32_t width = pixels(readInt16(bytes, 6), readInt16(bytes, 10));
  const int32_t height = pixels(readInt16(bytes, 8), readInt16(bytes, 12));
  checkSize(width, height, "wmf");
  return decodeWithPixbufLoader(bytes, "wmf", width, height);
}

cairo_surface_t* DecodeEnhancedMetafile(std::string_view bytes) {
  // The header record: type 1, its size, the bounds in device pixels (inclusive), the
  // frame, then the signature " EMF".
  constexpr uint32_t kSignature = 0x464D4520;
  if (bytes.size() < 88 || readInt32(bytes, 0) != 1 || static_cast<uint32_t>(readInt32(bytes, 40)) != kSignature)
    throw std::runtime_error("Not an emf picture");
  const int64_t width = int64_t{readInt32(bytes, 16)} - readInt32(bytes, 8) + 1;
  const int64_t height = int64_t{readInt32(bytes, 20)} - readInt32(bytes, 12) + 1;
  checkSize(static_cast<int32_t>(std::clamp<int64_t>(width, 0, kMaxSide + 1)),
            static_cast<int32_t>(std::clamp<int64_t>(height, 0, kMaxSide + 1)), "emf");

  std::string contents(bytes);  // the converter takes a writable buffer
  generatorOptions options{};
  char noNamespace[] = "";
  options.nameSpace = noNamespace;
  options.svgDelimiter = true;
  options.emfplus = true;
  char* svg = nullptr;
  size_t svgLength = 0;
  const int converted = Emf2Svg::instance().convert()(contents.data(), contents.size(), &svg, &svgLength, &options);
  std::unique_ptr<char, decltype(&std::free)> svgOwner(svg, &std::free);
  if (!converted || !svg) throw std::runtime_error("Not a readable emf picture");

  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), svgLength, &error);
  if (!handle) throw failure("Not a readable emf picture", error);
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  cairo_t* cr = cairo_create(surface.get());
  const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  cairo_destroy(cr);
  g_object_unref(handle);
  if (!drawn) throw failure("Cannot draw emf picture", error);
  cairo_surface_flush(surface.get());
  return surface.release();
}

}  // namespace audioplayer
