// The encoding unit over a scripted encoder: chunking, results, closing.
#include "platform/mp3encoder/mp3_encoder.h"

#include <gtest/gtest.h>

#include "platform/mp3encoder/tests/fake_lame.h"

namespace platform::mp3encoder {
namespace {

using testing::FakeLame;

// A stream that stops reading or writing after a given number of bytes.
class ShortStream : public ByteStream {
public:
    // Reports size_ as its length but serves reads and writes from one shared byte budget, limit_;
    // once the budget is spent every read and write returns 0. position() always returns 0 and
    // seek() does nothing.
    ShortStream(int64_t size, size_t limit) : size_(size), limit_(limit) {}
    int64_t size() const override { return size_; }
    int64_t position() const override { return 0; }
    void seek(int64_t) override {}
    size_t read(uint8_t*, size_t count) override { return take(count); }
    size_t write(const uint8_t*, size_t count) override { return take(count); }
    void truncate() override {}

private:
    // Hands out at most the remaining budget. For example, with limit ChunkSize() + 1 and reads of
    // one chunk each, the first read gets the whole chunk and the second gets only 1 byte, which
    // is a short read.
    size_t take(size_t count) {
        const size_t n = std::min(count, limit_);
        limit_ -= n;
        return n;
    }
    int64_t size_;
    size_t limit_;
};

class Mp3EncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The block align is set before EncodeInit. The first test expects ChunkSize() to be 1152
        // * 4, which is the fake encoder's sample count times this align.
        encoder.SetBlockAlign(4);
        ASSERT_EQ(encoder.EncodeInit(), 0);
    }
    FakeLame lame;
    Mp3Encoder encoder{lame};
};

TEST_F(Mp3EncoderTest, ChunkSizeComesFromTheEncoderAndTheBlockAlign) {
    EXPECT_EQ(encoder.ChunkSize(), 1152u * 4);
    EXPECT_TRUE(encoder.IsOpen());
}

TEST_F(Mp3EncoderTest, AnEmptyStreamMakesNoEncoderCall) {
    MemoryStream input, output;
    EXPECT_EQ(encoder.EncodeStreamToStream(input, output), 0);
    EXPECT_TRUE(lame.encodedSamples.empty());
}

// With a chunk of 4608 bytes, pcm is 11520 bytes. encodedSamples records 2304, 2304 and then 1152,
// so each call counts 16-bit samples (bytes / 2). The fake writes 10 bytes per call, which gives
// 30 in all. The second half checks that the stream path produces the same bytes.
TEST_F(Mp3EncoderTest, TwoAndAHalfChunksTakeThreeCallsTheLastWithHalfAChunk) {
    const size_t chunk = encoder.ChunkSize();
    std::vector<uint8_t> pcm(chunk * 5 / 2, 1);
    MemoryStream fromBuffer;
    EXPECT_EQ(encoder.EncodeBufferToStream(pcm.data(), pcm.size(), fromBuffer), 0);
    EXPECT_EQ(lame.encodedSamples, (std::vector<uint32_t>{uint32_t(chunk / 2), uint32_t(chunk / 2), uint32_t(chunk / 4)}));
    EXPECT_EQ(fromBuffer.size(), 3 * 10);

    lame.encodedSamples.clear();
    MemoryStream input, fromStream;
    input.write(pcm.data(), pcm.size());
    input.seek(0);
    EXPECT_EQ(encoder.EncodeStreamToStream(input, fromStream), 0);
    EXPECT_EQ(lame.encodedSamples.size(), 3u);
    EXPECT_EQ(fromStream.bytes(), fromBuffer.bytes());
}

// The input claims two chunks but delivers only ChunkSize() + 1 bytes, so the second read comes
// back short. The output accepts 15 bytes: the first call's 10 bytes fit, but only 5 of the second
// call's 10 do.
TEST_F(Mp3EncoderTest, AShortReadOrWriteGivesNine) {
    const int64_t twoChunks = 2 * encoder.ChunkSize();
    ShortStream shortInput(twoChunks, encoder.ChunkSize() + 1);
    MemoryStream output;
    EXPECT_EQ(encoder.EncodeStreamToStream(shortInput, output), Mp3Encoder::kException);

    std::vector<uint8_t> pcm(twoChunks);
    ShortStream shortOutput(0, 15);
    EXPECT_EQ(encoder.EncodeBufferToStream(pcm.data(), pcm.size(), shortOutput), Mp3Encoder::kException);
}

// The fake fails on its second call with code 5. That call is still recorded in encodedSamples,
// but only the first call's 10 bytes reach the output, and the third chunk is never passed to the
// encoder.
TEST_F(Mp3EncoderTest, AnEncoderErrorStopsTheLoopAndLosesThatChunk) {
    lame.failOnCall = 2;
    lame.failCode = 5;
    std::vector<uint8_t> pcm(3 * encoder.ChunkSize());
    MemoryStream output;
    EXPECT_EQ(encoder.EncodeBufferToStream(pcm.data(), pcm.size(), output), 5);
    EXPECT_EQ(lame.encodedSamples.size(), 2u);
    EXPECT_EQ(output.size(), 10);
}

// The "ab" already in the stream is kept, and the 576 flushed bytes are appended from offset 2.
// 0xCD is the fake's first flush byte, and 77 is the handle that EncodeInit obtained.
TEST_F(Mp3EncoderTest, CloseWritesExactlyTheFlushAndClosesTheHandleFromInit) {
    MemoryStream output;
    output.write(reinterpret_cast<const uint8_t*>("ab"), 2);
    EXPECT_EQ(encoder.EncodeCloseToStream(output), 0);
    EXPECT_EQ(output.size(), 2 + 576);
    EXPECT_EQ(output.bytes()[2], 0xCD);
    EXPECT_EQ(lame.closedHandles, std::vector<HBE_STREAM>{77});
    EXPECT_FALSE(encoder.IsOpen());
    EXPECT_EQ(encoder.FinalBytes().size(), 576u);
}

// The stream takes 100 of the 576 flushed bytes, yet the handle is still closed.
TEST_F(Mp3EncoderTest, ACloseWhoseLastBytesDoNotAllFitGivesNineAndStillClosesTheEncoder) {
    ShortStream output(0, 100);
    EXPECT_EQ(encoder.EncodeCloseToStream(output), Mp3Encoder::kException);
    EXPECT_EQ(lame.closedHandles, std::vector<HBE_STREAM>{77});
    EXPECT_FALSE(encoder.IsOpen());
}

// The exception passes out of EncodeCloseToStream, but the encoder is left closed and can be
// opened again.
TEST_F(Mp3EncoderTest, BuffersAreFreedWhenTheFlushThrows) {
    lame.throwOnDeinit = true;
    MemoryStream output;
    EXPECT_THROW(encoder.EncodeCloseToStream(output), std::runtime_error);
    EXPECT_FALSE(encoder.IsOpen());
    // A fresh encoding can be opened after it.
    EXPECT_EQ(encoder.EncodeInit(), 0);
}

// EncodeInit passes the encoder's code through, which the test expects to equal 2. Because the
// chunk size stays 0, encoding must refuse at once instead of looping.
TEST(Mp3EncoderInit, AFailedInitReturnsTheCodeAndLeavesNothingOpen) {
    FakeLame lame;
    lame.initResult = BE_ERR_INVALID_FORMAT_PARAMETERS;
    Mp3Encoder encoder(lame);
    EXPECT_EQ(encoder.EncodeInit(), 2);
    EXPECT_FALSE(encoder.IsOpen());
    std::vector<uint8_t> pcm(100);
    MemoryStream output;
    // Nothing may spin on a chunk size of 0.
    EXPECT_EQ(encoder.EncodeBufferToStream(pcm.data(), pcm.size(), output), Mp3Encoder::kException);
    EXPECT_TRUE(lame.encodedSamples.empty());
}

// A second EncodeInit while an encoding is open gives kException.
TEST(Mp3EncoderInit, OneEncodingOpenAtATime) {
    FakeLame lame;
    Mp3Encoder encoder(lame);
    ASSERT_EQ(encoder.EncodeInit(), 0);
    EXPECT_EQ(encoder.EncodeInit(), Mp3Encoder::kException);
}

}  // namespace
}  // namespace platform::mp3encoder
