#include "audioplayer/control/tests/bmp_fixture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <stdexcept>

namespace audioplayer::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "control-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteBlocksBmp(const std::string& path, int32_t width, int32_t height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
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
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "bmp", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    const std::string why = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("cannot write " + path + ": " + why);
  }
}

}  // namespace audioplayer::testing
