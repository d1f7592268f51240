#include "audioplayer/control/picture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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

// Each format through its own decoder, drawn at its own size: the quarters' middles.
TEST(LoadPicture, ReadsEachFormatItsExtensionNames) {
  testing::TempDir dir;
  const struct {
    const char* name;
    void (*write)(const std::string&, int32_t, int32_t);
    Picture::Kind kind;
  } table[] = {
      {"p.bmp", testing::WriteBlocksBmp, Picture::Kind::Bitmap},
      {"p.ICO", [](const std::string& p, int32_t w, int32_t h) { testing::WriteBlocksPixbuf(p, w, h, "ico"); },
       Picture::Kind::Icon},
      {"p.wmf", testing::WriteBlocksWmf, Picture::Kind::Metafile},
      {"p.Emf", testing::WriteBlocksEmf, Picture::Kind::EnhMetafile},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    row.write(dir.file(row.name), 48, 32);
    auto picture = LoadPicture(dir.file(row.name));
    EXPECT_EQ(picture->kind(), row.kind);
    EXPECT_EQ(picture->width(), 48);
    EXPECT_EQ(picture->height(), 32);
    EXPECT_EQ(pixelAt(*picture, 12, 8), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(*picture, 36, 8), 0xFF00FF00u);
    EXPECT_EQ(pixelAt(*picture, 12, 24), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(*picture, 36, 24), 0xFFFFFFFFu);
  }
}

// A metafile is sized and placed by its own frame, not by the extent of what it draws: a
// 2 x 1 inch frame whose one red rectangle fills the bottom right quarter, the frame at the
// origin of the metafile's coordinates or away from it, the WMF in the player's default units
// or mapped by its window as drawing programs write it.
TEST(LoadPicture, DrawsMetafilesInTheirOwnFrame) {
  testing::TempDir dir;
  const std::vector<testing::FilledRect> quarter = {{0x0000FF, 96, 48, 192, 96}};
  using Write = void (*)(const std::string&, int32_t, int32_t, const std::vector<testing::FilledRect>&, int32_t);
  const std::pair<const char*, Write> writers[] = {
      {"q.wmf", [](const std::string& p, int32_t w, int32_t h, const std::vector<testing::FilledRect>& r,
                   int32_t o) { testing::WriteWmf(p, w, h, r, o); }},
      {"twips.wmf", [](const std::string& p, int32_t w, int32_t h, const std::vector<testing::FilledRect>& r,
                       int32_t o) { testing::WriteWmf(p, w, h, r, o, testing::WmfUnits::AnisotropicTwips); }},
      {"q.emf", testing::WriteEmf},
  };
  for (int32_t origin : {0, 100}) {
    for (const auto& [name, write] : writers) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(origin));
      write(dir.file(name), 192, 96, quarter, origin);
      auto picture = LoadPicture(dir.file(name));
      EXPECT_EQ(picture->width(), 192);
      EXPECT_EQ(picture->height(), 96);
      for (const auto& [x, y] : {std::pair{100, 52}, {150, 72}, {188, 92}})
        EXPECT_EQ(pixelAt(*picture, x, y), 0xFFFF0000u) << x << "," << y;
      for (const auto& [x, y] : {std::pair{48, 24}, {150, 24}, {48, 72}, {92, 44}})
        EXPECT_NE(pixelAt(*picture, x, y), 0xFFFF0000u) << x << "," << y;
    }
  }
}

TEST(LoadPicture, RefusesMissingUnknownAndDamagedFiles) {
  testing::TempDir dir;
  std::ofstream(dir.file("bad.bmp")) << "not a bitmap";
  std::ofstream(dir.file("bad.emf")) << "not a metafile";
  std::ofstream(dir.file("empty.wmf"));
  testing::WriteBlocksBmp(dir.file("good.bmp"), 4, 4);
  for (const std::string& path :
       {dir.file("missing.bmp"), dir.file("good.xyz"), dir.file("bad.bmp"), dir.file("bad.emf"),
        dir.file("empty.wmf"), dir.file("")})
    EXPECT_THROW(LoadPicture(path), std::runtime_error) << path;
}

// Pixels need not follow the colour table or masks directly: the file header's offset skips
// what lies between (a table written whole after a header that counts fewer colours, padding).
TEST(LoadPicture, ReadsBitmapPixelsWhereTheFileHeaderPutsThem) {
  testing::TempDir dir;
  for (int32_t bits : {4, 8, 16}) {
    for (int32_t gap : {0, 2, 1016}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(gap) + " bytes between");
      testing::WriteRedBmp(dir.file("gap.bmp"), 6, 3, bits, gap);
      auto picture = LoadPicture(dir.file("gap.bmp"));
      for (const auto& [x, y] : {std::pair{0, 0}, {5, 2}}) EXPECT_EQ(pixelAt(*picture, x, y), 0xFFFF0000u) << x << "," << y;
    }
  }
}

// 64-byte files that decode to sizes no image surface can hold.
TEST(LoadPicture, RefusesBitmapsWiderOrTallerThanAnImageCanBe) {
  testing::TempDir dir;
  for (const auto& [width, height] : {std::pair{32768, 1}, {1, 40000}, {60000, 2}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    testing::WriteRunLengthBmp(dir.file("wide.bmp"), width, height);
    EXPECT_THROW(LoadPicture(dir.file("wide.bmp")), std::runtime_error);
  }
}

// Every format has the same limit, read from the file's own header: a small file declaring a
// huge picture is refused before anything is decoded.
TEST(LoadPicture, RefusesPicturesOverEightThousandPixelsASide) {
  testing::TempDir dir;
  const auto icon = [](const std::string& path, int32_t w, int32_t h) { testing::WriteIcon(path, w, h, 0); };
  const struct {
    const char* name;
    void (*write)(const std::string&, int32_t, int32_t);
    int32_t width, height;
  } table[] = {
      {"a.bmp", testing::WriteRunLengthBmp, 8193, 1},   {"b.bmp", testing::WriteRunLengthBmp, 1, 8193},
      {"c.bmp", testing::WriteRunLengthBmp, 20000, 20000}, {"d.ico", icon, 8193, 2},
      {"e.ico", icon, 20000, 20000},                       {"f.wmf", testing::WriteBlocksWmf, 8193, 4},
      {"g.emf", testing::WriteBlocksEmf, 4, 8193},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    row.write(dir.file(row.name), row.width, row.height);
    try {
      LoadPicture(dir.file(row.name));
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      const std::string size = std::to_string(row.width) + " x " + std::to_string(row.height);
      EXPECT_NE(std::string(e.what()).find("size " + size), std::string::npos) << e.what();
    }
  }
  testing::WriteRunLengthBmp(dir.file("edge.bmp"), 8192, 1);
  EXPECT_EQ(LoadPicture(dir.file("edge.bmp"))->width(), 8192);
}

// A file that ends before the pixel data its headers promise is refused, not filled in.
TEST(LoadPicture, RefusesBitmapsAndIconsCutShort) {
  testing::TempDir dir;
  const int64_t icon16 = 16 * 16 * 4 + 16 * 4;  // the colours, then the mask's rows of 32 bits
  testing::WriteShortBmp(dir.file("rows.bmp"), 8, 32, 2);
  testing::WriteIcon(dir.file("empty.ico"), 16, 16, 0);
  testing::WriteIcon(dir.file("nomask.ico"), 16, 16, 16 * 16 * 4);
  testing::WriteIcon(dir.file("short.ico"), 16, 16, icon16 - 1);
  testing::WriteRunLengthBmp(dir.file("runs.bmp"), 4, 4);
  std::filesystem::resize_file(dir.file("runs.bmp"), 62);  // without its end of bitmap
  for (const char* name : {"rows.bmp", "empty.ico", "nomask.ico", "short.ico", "runs.bmp"}) {
    try {
      LoadPicture(dir.file(name));
      ADD_FAILURE() << name << " loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos) << e.what();
    }
  }
  // The same files whole load.
  testing::WriteShortBmp(dir.file("rows.bmp"), 8, 32, 32);
  testing::WriteIcon(dir.file("whole.ico"), 16, 16, icon16);
  EXPECT_EQ(LoadPicture(dir.file("rows.bmp"))->height(), 32);
  EXPECT_EQ(LoadPicture(dir.file("whole.ico"))->width(), 16);
}

// The metafile decoder's reports never reach the container's standard streams: a metafile
// that selects an object it never made fails with the decoder's reason in the error instead.
TEST(LoadPicture, MetafileDecoderReportsStayOffTheStandardStreams) {
  testing::TempDir dir;
  const std::string path = dir.file("bad.wmf");
  testing::WriteBlocksWmf(path, 8, 8);
  {
    // The first object selection (after the headers, the window and the pen) names object 9.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(82);
    file.put(9);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const int out = dup(1), err = dup(2);
  const int streams = open(dir.file("streams").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  dup2(streams, 1);
  dup2(streams, 2);
  std::string what;
  try {
    LoadPicture(path);
  } catch (const std::runtime_error& e) {
    what = e.what();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(out, 1);
  dup2(err, 2);
  for (int fd : {out, err, streams}) close(fd);
  EXPECT_EQ(std::filesystem::file_size(dir.file("streams")), 0u);
  EXPECT_NE(what.find("Object out of range"), std::string::npos) << what;
}

// A file named for another format is refused, not recognised by its content.
TEST(LoadPicture, RefusesAFormatUnderAnotherFormatsExtension) {
  testing::TempDir dir;
  testing::WriteBlocksPixbuf(dir.file("png.bmp"), 8, 8, "png");
  testing::WriteBlocksBmp(dir.file("bmp.ico"), 8, 8);
  testing::WriteBlocksPixbuf(dir.file("ico.bmp"), 8, 8, "ico");
  testing::WriteBlocksEmf(dir.file("emf.wmf"), 8, 8);
  testing::WriteBlocksWmf(dir.file("wmf.emf"), 8, 8);
  testing::WriteBlocksBmp(dir.file("bmp.emf"), 8, 8);
  for (const char* name : {"png.bmp", "bmp.ico", "ico.bmp", "emf.wmf", "wmf.emf", "bmp.emf"})
    EXPECT_THROW(LoadPicture(dir.file(name)), std::runtime_error) << name;
}

}  // namespace
}  // namespace audioplayer
