/*
 * Tests Mp3Decoder against MP3 files encoded at test time. One test checks that the reported and
 * decoded lengths equal the frame count the tone implies, and another that seek lands on the
 * requested frame. A third checks that Open refuses paths that are not regular MPEG files and
 * reports a specific error code for each. decodeAll drains a decoder in 4096-frame reads and is
 * how every test counts frames.
 */
#include "platform/player/mp3_decoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "platform/player/tests/mp3_fixture.h"

namespace player {
namespace {

using testing::TempDir;
using testing::ToneSpec;
using testing::WriteToneMp3;

// Sums the frame counts returned by read until read returns 0, so it counts from the current
// position to the end.
int64_t decodeAll(Mp3Decoder& decoder) {
  // Holds 4096 frames of up to two channels, the most one read call is asked for.
  std::vector<int16_t> buffer(4096 * 2);
  int64_t total = 0;
  while (int64_t n = decoder.read(buffer.data(), 4096)) total += n;
  return total;
}

struct LengthCase {
  ToneSpec spec;
  int64_t frames;
};

// Expected counts are seconds times rate: 3.0 × 8000 = 24000, 3.0 × 44100 = 132300 and 1.0 × 44100
// = 44100.
TEST(Mp3Decoder, LengthIsFrameExact) {
  const LengthCase cases[] = {
      {{8000, 2, 32, 3.0}, 24000},
      {{44100, 1, 64, 3.0}, 132300},
      {{44100, 2, 128, 1.0}, 44100},
  };
  TempDir dir;
  for (const LengthCase& c : cases) {
    // Every case writes the same path; WriteToneMp3 opens it with "wb", so each case replaces the
    // previous file.
    const std::string path = dir.file("tone.mp3");
    WriteToneMp3(path, c.spec);
    // Preset to a non-OK code, so the later check for BASS_OK proves Open wrote the value.
    ErrorCode error = BASS_ERROR_HANDLE;
    auto decoder = Mp3Decoder::Open(path, &error);
    ASSERT_TRUE(decoder) << c.spec.rate;
    EXPECT_EQ(error, BASS_OK);
    EXPECT_EQ(decoder->rate(), c.spec.rate);
    EXPECT_EQ(decoder->channels(), c.spec.channels);
    EXPECT_EQ(decoder->lengthFrames(), c.frames);
    EXPECT_EQ(decodeAll(*decoder), c.frames);
  }
}

TEST(Mp3Decoder, SeekLandsOnTheFrame) {
  TempDir dir;
  const std::string path = dir.file("tone.mp3");
  WriteToneMp3(path, testing::RecordingTone());
  ErrorCode error;
  auto decoder = Mp3Decoder::Open(path, &error);
  ASSERT_TRUE(decoder);
  // Reaching the end first means the seeks below are tested going back from the end.
  decodeAll(*decoder);
  // The recording tone is 3 s at 8000 Hz, 24000 frames, so seeking to 12000 leaves 12000 frames to
  // decode.
  ASSERT_TRUE(decoder->seek(12000));
  EXPECT_EQ(decodeAll(*decoder), 12000);
  // A seek to exactly the length is accepted and leaves nothing to read; one frame past it, or a
  // negative frame, is refused.
  ASSERT_TRUE(decoder->seek(24000));
  EXPECT_EQ(decodeAll(*decoder), 0);
  EXPECT_FALSE(decoder->seek(24001));
  EXPECT_FALSE(decoder->seek(-1));
}

TEST(Mp3Decoder, RefusesWhatIsNotARegularMpegFile) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.mp3");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir.file("text.mp3")) << "this is not an MPEG audio file, only some words\n";
  std::ofstream(dir.file("empty.mp3"));
  const struct {
    std::string path;
    ErrorCode error;
  } cases[] = {
      {dir.file("missing.mp3"), BASS_ERROR_FILEOPEN},
      {dir.path().string(), BASS_ERROR_FILEOPEN},
      {fifo, BASS_ERROR_FILEOPEN},  // would block on open if tried
      {"/dev/zero", BASS_ERROR_FILEOPEN},
      {dir.file("text.mp3"), BASS_ERROR_FILEFORM},
      {dir.file("empty.mp3"), BASS_ERROR_FILEFORM},
  };
  for (const auto& c : cases) {
    // Preset to BASS_OK, so each expected failure code has to come from Open.
    ErrorCode error = BASS_OK;
    EXPECT_FALSE(Mp3Decoder::Open(c.path, &error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

}  // namespace
}  // namespace player
