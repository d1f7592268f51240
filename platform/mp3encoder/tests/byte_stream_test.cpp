// The file stream: created empty, written at its position, patched, cut.
#include "platform/mp3encoder/byte_stream.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/mp3encoder/tests/mp3_check.h"

namespace platform::mp3encoder {
namespace {

// create must empty the existing file; then bytes 1 to 5 are written, the second is overwritten
// with 9 at position 1, and truncating at position 4 drops the 5, leaving 1, 9, 3, 4.
TEST(FileStream, CreatesEmptyWritesPatchesAndCuts) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "byte_stream_test";
    std::filesystem::create_directories(folder);
    const auto file = folder / "a.bin";
    std::ofstream(file) << "old content that must go";
    FileStream stream = FileStream::create(file);
    EXPECT_EQ(stream.size(), 0);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(stream.write(bytes, 5), 5u);
    stream.seek(1);
    const uint8_t patch[] = {9};
    stream.write(patch, 1);
    stream.seek(4);
    stream.truncate();
    EXPECT_TRUE(stream.close());
    EXPECT_EQ(testing::ReadFileBytes(file.string()), (std::vector<uint8_t>{1, 9, 3, 4}));
}

// create reports a parent folder that does not exist by throwing FileStreamError.
TEST(FileStream, AFolderThatIsMissingFailsClearly) {
    EXPECT_THROW(FileStream::create("/nonexistent-folder/x.mp3"), FileStreamError);
}

// A read asks for 5 bytes but gets the 2 after position 1, and truncating at position 1 leaves
// size 1.
TEST(MemoryStream, ReadsFromItsPositionToItsEnd) {
    MemoryStream m;
    const uint8_t bytes[] = {1, 2, 3};
    m.write(bytes, 3);
    m.seek(1);
    uint8_t back[5] = {};
    EXPECT_EQ(m.read(back, 5), 2u);
    EXPECT_EQ(back[0], 2);
    m.seek(1);
    m.truncate();
    EXPECT_EQ(m.size(), 1);
}

}  // namespace
}  // namespace platform::mp3encoder
