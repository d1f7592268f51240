#include "audioplayer/control/picture_decoders.h"

#include <dlfcn.h>
#include <emf2svg.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "audioplayer/control/little_endian.h"
#include "audioplayer/control/picture.h"
#include "audioplayer/control/picture_headers.h"

namespace audioplayer {

namespace {

// Larger pictures than this are refused before anything is allocated for them.
constexpr int32_t kMaxSide = 8192;

// The decoders' own reports go to the debug log under this domain.
constexpr const char* kLogDomain = "Sonelle";

std::runtime_error failure(const std::string& what, GError* error) {
  std::string why = what;
  if (error) {
    why += ": ";
    why += error->message;
    g_error_free(error);
  }
  return std::runtime_error(why);
}

// Every format's size is checked against the same limit, from the file's own header.
void checkSize(int64_t width, int64_t height, const char* format) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    throw std::runtime_error(std::string("Unsupported ") + format + " size " + std::to_string(width) + " x " +
                             std::to_string(height));
}

// A decoder given a file cut short fills the missing rows in and calls it a success.
void checkDeclared(const DeclaredImage& image, const char* format) {
  checkSize(image.width, image.height, format);
  if (!image.dataComplete)
    throw std::runtime_error(std::string("Damaged ") + format + " picture (its pixel data is cut short)");
}

struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};

// gdk-pixbuf rows are RGB(A) bytes; cairo wants premultiplied native ARGB.
cairo_surface_t* surfaceFromPixbuf(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf);
  const int h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int srcStride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
  cairo_surface_t* surface = NewImageSurface(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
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
// the one its content would suggest.
cairo_surface_t* decodeWithPixbufLoader(std::string_view bytes, const char* format) {
  GError* error = nullptr;
  std::unique_ptr<GdkPixbufLoader, ObjectUnref> loader(gdk_pixbuf_loader_new_with_type(format, &error));
  if (!loader) throw failure(std::string("No ") + format + " decoder", error);
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                               bytes.size(), &error);
  // Closed on every path: a loader left open complains when it is finalised.
  GError* closeError = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &closeError : nullptr);
  if (!written || !closed)
    throw failure(std::string("Not a readable ") + format + " picture", written ? closeError : error);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) throw std::runtime_error(std::string("Not a readable ") + format + " picture");
  return surfaceFromPixbuf(pixbuf);
}

// Both metafile libraries export functions of the same names (libemf2svg's own metafile
// library has wmf_* too), so each is opened into its own symbol scope, never the
// process's global one, and finds its own.
void* openLocal(const char* soname, std::string& why) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) why = dlerror();
  return library;
}

template <class Fn>
Fn entry(void* library, const char* name, std::string& why) {
  if (!library) return nullptr;
  auto fn = reinterpret_cast<Fn>(dlsym(library, name));
  if (!fn && why.empty()) why = std::string("no ") + name + " entry";
  return fn;
}

class Emf2Svg {
 public:
  static const Emf2Svg& instance() {
    static const Emf2Svg loaded;
    return loaded;
  }
  decltype(&emf2svg) convert() const {
    if (!convert_) throw std::runtime_error("The emf decoder (libemf2svg) is not installed: " + why_);
    return convert_;
  }

 private:
  Emf2Svg() : library_(openLocal("libemf2svg.so.1", why_)) {
    convert_ = entry<decltype(&emf2svg)>(library_, "emf2svg", why_);
  }

  std::string why_;
  void* library_;
  decltype(&emf2svg) convert_ = nullptr;
};

// libwmf's player with its gd device, which draws into a PNG handed to a sink; its
// in-memory image mode leaves the image to a caller that has no way to free it.
class Libwmf {
  // First: the entries below are looked up in this library.
  std::string why_;
  void* library_;

 public:
  static const Libwmf& instance() {
    static const Libwmf loaded;
    return loaded;
  }
  bool ready() const {
    return create && destroy && memOpen && memClose && scan && play && gdDevice;
  }
  const std::string& why() const { return why_; }

  decltype(&wmf_api_create) create;
  decltype(&wmf_api_destroy) destroy;
  decltype(&wmf_mem_open) memOpen;
  decltype(&wmf_mem_close) memClose;
  decltype(&wmf_scan) scan;
  decltype(&wmf_play) play;
  decltype(&wmf_gd_function) gdDevice;

 private:
  Libwmf()
      : library_(openLocal("libwmf-0.2.so.7", why_)),
        create(entry<decltype(&wmf_api_create)>(library_, "wmf_api_create", why_)),
        destroy(entry<decltype(&wmf_api_destroy)>(library_, "wmf_api_destroy", why_)),
        memOpen(entry<decltype(&wmf_mem_open)>(library_, "wmf_mem_open", why_)),
        memClose(entry<decltype(&wmf_mem_close)>(library_, "wmf_mem_close", why_)),
        scan(entry<decltype(&wmf_scan)>(library_, "wmf_scan", why_)),
        play(entry<decltype(&wmf_play)>(library_, "wmf_play", why_)),
        gdDevice(entry<decltype(&wmf_gd_function)>(library_, "wmf_gd_function", why_)) {}
};

// What libwmf reports (errors, and debug lines from its debug builds), kept in memory: by
// default it writes them to the standard streams, which are the container's.
class DecoderReports {
 public:
  DecoderReports() : stream_(open_memstream(&text_, &size_)) {}
  ~DecoderReports() {
    if (stream_) std::fclose(stream_);
    std::free(text_);
  }
  DecoderReports(const DecoderReports&) = delete;
  DecoderReports& operator=(const DecoderReports&) = delete;

  // The options that send the reports here, or silence them when no memory stream could be had.
  unsigned long flags(wmfAPI_Options& options) const {
    options.error_out = stream_;
    options.debug_out = stream_;
    return stream_ ? WMF_OPT_LOG_ERROR | WMF_OPT_LOG_DEBUG : WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  }
  // What was reported so far; each report also goes to the debug log.
  std::string text() {
    if (!stream_ || std::fflush(stream_) != 0 || size_ == 0) return {};
    std::string reported(text_, size_);
    while (!reported.empty() && std::isspace(static_cast<unsigned char>(reported.back()))) reported.pop_back();
    g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "wmf decoder: %s", reported.c_str());
    return reported;
  }

 private:
  char* text_ = nullptr;
  size_t size_ = 0;
  FILE* stream_;
};

// Draws the part `frame` (in the player's coordinates) of a metafile at width x height into
// PNG bytes.
std::string playWindowsMetafile(std::string_view bytes, wmfD_Rect frame, int32_t width, int32_t height) {
  const Libwmf& wmf = Libwmf::instance();
  if (!wmf.ready()) throw std::runtime_error("The wmf decoder (libwmf) is not installed: " + wmf.why());
  wmfAPI_Options options{};
  options.function = wmf.gdDevice;
  DecoderReports reports;
  wmfAPI* api = nullptr;
  if (wmf.create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | reports.flags(options), &options) !=
      wmf_E_None) {
    if (api) wmf.destroy(api);
    throw std::runtime_error("Cannot start the wmf decoder");
  }
  std::string contents(bytes);  // the player reads from a writable buffer
  std::string png;
  wmfD_Rect bounds{};
  bool played = wmf.memOpen(api, reinterpret_cast<unsigned char*>(contents.data()),
                            static_cast<int64_t>(contents.size())) == wmf_E_None;
  if (played) {
    played = wmf.scan(api, 0, &bounds) == wmf_E_None;
    wmf_gd_t* device = WMF_GD_GetData(api);
    if (played && (device->flags & WMF_GD_SUPPORTS_PNG)) {
      device->type = wmf_gd_png;
      device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
      device->sink.context = &png;
      device->sink.function = [](void* context, char* buffer, int length) {
        static_cast<std::string*>(context)->append(buffer, static_cast<size_t>(length));
        return length;
      };
      device->bbox = frame;
      device->width = static_cast<unsigned int>(width);
      device->height = static_cast<unsigned int>(height);
      played = wmf.play(api, 0, &frame) == wmf_E_None;
    } else {
      played = false;
    }
    wmf.memClose(api);
  }
  wmf.destroy(api);
  const std::string reported = reports.text();
  if (!played || png.empty())
    throw std::runtime_error("Not a readable wmf picture" + (reported.empty() ? "" : ": " + reported));
  return png;
}

// How the player maps a metafile's coordinates onto its own, as the first map mode, window
// origin and viewport extent the metafile sets give it (a metafile sets them before it draws).
struct PlayerMapping {
  // In the isotropic and anisotropic map modes the window maps onto the viewport; otherwise
  // each unit is the placeable header's, counted from the window origin.
  bool windowOntoViewport = false;
  int32_t originX = 0, originY = 0;
  int32_t viewportWidth = 1024, viewportHeight = 1024;  // the player's own, unless set
};

PlayerMapping playerMapping(std::string_view bytes) {
  constexpr uint16_t kSetMapMode = 0x0103, kSetWindowOrg = 0x020B, kSetViewportExt = 0x020E;
  constexpr uint16_t kIsotropic = 7, kAnisotropic = 8;
  PlayerMapping mapping;
  bool mapModeSet = false, originSet = false, viewportSet = false;
  // Records follow the placeable header (22 bytes) and the metafile header, each its size
  // in 16-bit words, its function, then its parameters (a point y first).
  size_t at = 22 + 2 * size_t{ReadU16(bytes, 24)};
  while (at + 10 <= bytes.size()) {
    const uint64_t words = ReadU32(bytes, at);
    const uint16_t function = ReadU16(bytes, at + 4);
    if (words < 3 || function == 0) break;
    if (function == kSetMapMode && !std::exchange(mapModeSet, true)) {
      const uint16_t mode = ReadU16(bytes, at + 6);
      mapping.windowOntoViewport = mode == kIsotropic || mode == kAnisotropic;
    } else if (function == kSetWindowOrg && words >= 5 && !std::exchange(originSet, true)) {
      mapping.originX = ReadI16(bytes, at + 8);
      mapping.originY = ReadI16(bytes, at + 6);
    } else if (function == kSetViewportExt && words >= 5 && !std::exchange(viewportSet, true)) {
      mapping.viewportWidth = ReadI16(bytes, at + 8);
      mapping.viewportHeight = ReadI16(bytes, at + 6);
    }
    if (words > (bytes.size() - at) / 2) break;
    at += 2 * words;
  }
  return mapping;
}

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

}  // namespace

cairo_surface_t* DecodeBitmap(std::string_view bytes) {
  const DeclaredBitmap bitmap = ReadBitmapHeaders(bytes);
  checkDeclared(bitmap, "bmp");
  if (ReadU32(bytes, 10) == bitmap.tableEnd) return decodeWithPixbufLoader(bytes, "bmp");
  // The decoder reads the pixels right after the colour table or masks and loses them where
  // the offset skips anything, so they are moved there and the offset with them.
  std::string moved(bytes.substr(0, bitmap.tableEnd));
  moved += bytes.substr(std::min<uint64_t>(bitmap.pixelsAt, bytes.size()));
  for (size_t i = 0; i < 4; ++i) moved[10 + i] = static_cast<char>(bitmap.tableEnd >> (8 * i));
  return decodeWithPixbufLoader(moved, "bmp");
}

cairo_surface_t* DecodeIcon(std::string_view bytes) {
  for (const DeclaredImage& image : ReadIconHeaders(bytes)) checkDeclared(image, "ico");
  return decodeWithPixbufLoader(bytes, "ico");
}

cairo_surface_t* DecodeWindowsMetafile(std::string_view bytes) {
  // The placeable header: key, handle, the frame (left, top, right, bottom) in the metafile's
  // units, units per inch; then the metafile header.
  constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
  if (bytes.size() < 40 || ReadU32(bytes, 0) != kPlaceableKey)
    throw std::runtime_error("Not a placeable wmf picture");
  const int32_t unitsPerInch = ReadU16(bytes, 14);
  if (unitsPerInch == 0) throw std::runtime_error("Not a placeable wmf picture (no units per inch)");
  const int32_t left = std::min(ReadI16(bytes, 6), ReadI16(bytes, 10));
  const int32_t right = std::max(ReadI16(bytes, 6), ReadI16(bytes, 10));
  const int32_t top = std::min(ReadI16(bytes, 8), ReadI16(bytes, 12));
  const int32_t bottom = std::max(ReadI16(bytes, 8), ReadI16(bytes, 12));
  const auto pixels = [unitsPerInch](int32_t units) {
    return (int64_t{units} * 96 + unitsPerInch / 2) / unitsPerInch;
  };
  const int64_t width = pixels(right - left);
  const int64_t height = pixels(bottom - top);
  checkSize(width, height, "wmf");
  // The frame in the player's coordinates: its viewport, where the metafile's window maps
  // onto it as the platform maps that window onto the frame; otherwise the header's bounds in
  // points (1/72 inch) from the window origin.
  const PlayerMapping mapping = playerMapping(bytes);
  wmfD_Rect frame{};
  if (mapping.windowOntoViewport) {
    frame.TL.x = static_cast<float>(std::min(0, mapping.viewportWidth));
    frame.TL.y = static_cast<float>(std::min(0, mapping.viewportHeight));
    frame.BR.x = static_cast<float>(std::max(0, mapping.viewportWidth));
    frame.BR.y = static_cast<float>(std::max(0, mapping.viewportHeight));
  } else {
    const double points = 72.0 / unitsPerInch;
    frame.TL.x = static_cast<float>((left - mapping.originX) * points);
    frame.TL.y = static_cast<float>((top - mapping.originY) * points);
    frame.BR.x = static_cast<float>((right - mapping.originX) * points);
    frame.BR.y = static_cast<float>((bottom - mapping.originY) * points);
  }
  return decodeWithPixbufLoader(
      playWindowsMetafile(bytes, frame, static_cast<int32_t>(width), static_cast<int32_t>(height)), "png");
}

cairo_surface_t* DecodeEnhancedMetafile(std::string_view bytes) {
  // The header record: type 1, its size, the bounds of the drawing in device pixels
  // (inclusive), the frame in 0.01 mm, the signature " EMF", and further on the reference
  // device's size in pixels and in millimetres.
  constexpr uint32_t kSignature = 0x464D4520;
  if (bytes.size() < 88 || ReadU32(bytes, 0) != 1 || ReadU32(bytes, 40) != kSignature)
    throw std::runtime_error("Not an emf picture");
  const int64_t boundsLeft = ReadI32(bytes, 8), boundsTop = ReadI32(bytes, 12);
  const int64_t frameLeft = ReadI32(bytes, 24), frameTop = ReadI32(bytes, 28);
  const int64_t frameWidth = int64_t{ReadI32(bytes, 32)} - frameLeft;
  const int64_t frameHeight = int64_t{ReadI32(bytes, 36)} - frameTop;
  const int64_t devicePixelsX = ReadI32(bytes, 72), devicePixelsY = ReadI32(bytes, 76);
  const int64_t deviceMillimetresX = ReadI32(bytes, 80), deviceMillimetresY = ReadI32(bytes, 84);
  if (devicePixelsX <= 0 || devicePixelsY <= 0 || deviceMillimetresX <= 0 || deviceMillimetresY <= 0)
    throw std::runtime_error("Damaged emf picture (no reference device)");
  // The picture is its frame at 96 pixels per inch, as the frame's size in 0.01 mm gives it.
  const int64_t width = (frameWidth * 96 + 1270) / 2540;
  const int64_t height = (frameHeight * 96 + 1270) / 2540;
  checkSize(width, height, "emf");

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
  std::unique_ptr<RsvgHandle, ObjectUnref> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), svgLength, &error));
  if (!handle) throw failure("Not a readable emf picture", error);
  // The converter's drawing counts device pixels from the bounds' corner, at the size of the
  // bounds; the frame in device pixels is mapped onto the whole picture.
  double svgWidth = 0, svgHeight = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &svgWidth, &svgHeight))
    throw std::runtime_error("Not a readable emf picture (no size)");
  const double deviceX = static_cast<double>(devicePixelsX) / (100.0 * static_cast<double>(deviceMillimetresX));
  const double deviceY = static_cast<double>(devicePixelsY) / (100.0 * static_cast<double>(deviceMillimetresY));
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      NewImageSurface(CAIRO_FORMAT_ARGB32, static_cast<int32_t>(width), static_cast<int32_t>(height)));
  cairo_t* cr = cairo_create(surface.get());
  cairo_scale(cr, static_cast<double>(width) / (static_cast<double>(frameWidth) * deviceX),
              static_cast<double>(height) / (static_cast<double>(frameHeight) * deviceY));
  cairo_translate(cr, static_cast<double>(boundsLeft) - static_cast<double>(frameLeft) * deviceX,
                  static_cast<double>(boundsTop) - static_cast<double>(frameTop) * deviceY);
  const RsvgRectangle viewport{0, 0, svgWidth, svgHeight};
  const bool drawn = svgWidth <= 0 || svgHeight <= 0 || rsvg_handle_render_document(handle.get(), cr, &viewport, &error);
  cairo_destroy(cr);
  if (!drawn) throw failure("Cannot draw emf picture", error);
  cairo_surface_flush(surface.get());
  return surface.release();
}

}  // namespace audioplayer
