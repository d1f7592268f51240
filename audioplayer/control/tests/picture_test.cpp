#include "audioplayer/control/picture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "audioplayer/control/tests/bmp_fixture.h"

namespace audioplayer {
namespace {

uint32_t pixelAt(const Picture& p, int32_t x, int32_t y) {
  cairo_surface_flush(p.surface());
  const auto* data = cairo_image_surface_get_data(p.surface());
  return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(p.surface()))[x] |
         0xFF000000u;
}

TEST(LoadPicture, ReadsBitmapsWhateverTheExtensionsCase) {
  testing::TempDir dir;
  for (const char* name : {"a.bmp", "b.BMP", "c.Bmp"}) {
    testing::WriteBlocksBmp(dir.file(name), 40, 20);
    auto picture = LoadPicture(dir.file(name));
    EXPECT_EQ(picture->kind(), Picture::Kind::Bitmap);
    EXPECT_EQ(picture->width(), 40);
    EXPECT_EQ(picture->height(), 20);
    EXPECT_EQ(pixelAt(*picture, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(*picture, 35, 15), 0xFFFFFFFFu);
  }
}

TEST(LoadPicture, RefusesMissingUnknownAndDamagedFiles) {
  testing::TempDir dir;
  std::ofstream(dir.file("bad.bmp")) << "not a bitmap";
  testing::WriteBlocksBmp(dir.file("good.bmp"), 4, 4);
  for (const std::string& path :
       {dir.file("missing.bmp"), dir.file("good.xyz"), dir.file("good.emf"), dir.file("bad.bmp"),
        dir.file("")})
    EXPECT_THROW(LoadPicture(path), std::runtime_error) << path;
}

}  // namespace
}  // namespace audioplayer
