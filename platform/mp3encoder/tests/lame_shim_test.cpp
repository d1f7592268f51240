// The shim over the real libmp3lame: sizes it reports and the frames it writes.
#include "platform/mp3encoder/lame_shim.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/mp3encoder/mp3_encoder.h"
#include "platform/mp3encoder/tests/call_recording_expectations.h"

namespace platform::mp3encoder {
namespace {

using testing::DescribeMp3;

// The call recording record: 8000 Hz in and out, stereo at a fixed 32 kbit/s, low quality and CRC
// on, while VBR and its header stay off because the zero-initialised fields leave them 0.
BE_CONFIG CallRecordingConfig() {
    BE_CONFIG c{};
    c.dwConfig = BE_CONFIG_LAME;
    c.dwStructVersion = CURRENT_STRUCT_VERSION;
    c.dwStructSize = CURRENT_STRUCT_SIZE;
    c.dwSampleRate = 8000;
    c.dwReSampleRate = 8000;
    c.nMode = BE_MP3_MODE_STEREO;
    c.dwBitrate = 32;
    c.dwMaxBitrate = 320;
    c.nPreset = LQP_LOW_QUALITY;
    c.bCRC = 1;
    c.nVBRQuality = 4;
    return c;
}

// A 440 Hz tone, interleaved as the config's channel count asks.
std::vector<uint8_t> Tone(int seconds, int channels) {
    // 8000 values per second at amplitude 8000, each repeated once per channel so stereo frames
    // hold equal left and right.
    std::vector<int16_t> samples;
    for (int i = 0; i < 8000 * seconds; ++i) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 8000.0));
        for (int c = 0; c < channels; ++c) samples.push_back(v);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    return {bytes, bytes + samples.size() * 2};
}

// Runs the real shim end to end: init with the record, the whole tone through EncodeBufferToStream
// in chunk-size pieces, then close with the last bytes into the same memory stream.
std::vector<uint8_t> Encode(const BE_CONFIG& config, int seconds, int channels) {
    LameShim shim;
    Mp3Encoder encoder(shim);
    encoder.Config() = config;
    // Block align is 2 bytes per channel for 16-bit PCM, so 4 for stereo.
    encoder.SetBlockAlign(2 * channels);
    EXPECT_EQ(encoder.EncodeInit(), 0);
    const std::vector<uint8_t> pcm = Tone(seconds, channels);
    MemoryStream out;
    EXPECT_EQ(encoder.EncodeBufferToStream(pcm.data(), pcm.size(), out), 0);
    EXPECT_EQ(encoder.EncodeCloseToStream(out), 0);
    return out.bytes();
}

// A second close of the same handle finds it erased and reports an invalid handle.
TEST(LameShim, EightKilohertzStereoAsksForTwiceAFrameAndA7920ByteBuffer) {
    LameShim shim;
    uint32_t spc = 0, size = 0;
    HBE_STREAM handle = 0;
    ASSERT_EQ(shim.beInitStream(CallRecordingConfig(), spc, size, handle), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(spc, 1152u);
    EXPECT_EQ(size, 7920u);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(shim.beCloseStream(handle), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(shim.beCloseStream(handle), BE_ERR_INVALID_HANDLE);
}

TEST(LameShim, RefusesUnknownRecordsAndModes) {
    LameShim shim;
    uint32_t spc = 0, size = 0;
    HBE_STREAM handle = 0;
    BE_CONFIG wrongKind = CallRecordingConfig();
    // A wrong record kind fails before an encoder is made; mode 7 passes that check but fails
    // configuration.
    wrongKind.dwConfig = 1;
    EXPECT_EQ(shim.beInitStream(wrongKind, spc, size, handle), BE_ERR_INVALID_FORMAT);
    BE_CONFIG badMode = CallRecordingConfig();
    badMode.nMode = 7;
    EXPECT_EQ(shim.beInitStream(badMode, spc, size, handle), BE_ERR_INVALID_FORMAT_PARAMETERS);
    uint32_t count = 7;
    int16_t pcm[4] = {};
    uint8_t out[16];
    // Handle 99 was never issued, and the count starts at 7 so the reset to 0 on failure is
    // visible.
    EXPECT_EQ(shim.beEncodeChunk(99, 4, pcm, out, sizeof out, count), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
}

TEST(LameShim, OneSecondIsMpeg25LayerThreeIn288ByteFramesWithCrcAndNoTag) {
    const std::vector<uint8_t> mp3 = Encode(CallRecordingConfig(), 1, 2);
    const auto facts = DescribeMp3(mp3);
    ASSERT_TRUE(facts.decoded) << facts.error;
    EXPECT_FALSE(facts.hasVbrTag);
    ASSERT_GE(facts.frames.size(), 16u);
    ExpectCallRecordingFormat(facts);
    // Every byte belongs to a 288-byte frame: 72 × 32 × 1000 / 8000 = 288 with no padding, and
    // there is no tag frame of another size.
    EXPECT_EQ(mp3.size(), facts.frames.size() * 288);
    // The whole second comes back (the encoder adds its delay and padding on top).
    EXPECT_GE(facts.samplesPerChannel, 8000);
    // The upper bound allows the encoder up to three 576-sample frames beyond the 8000 input
    // samples.
    EXPECT_LE(facts.samplesPerChannel, 8000 + 3 * 576);
}

TEST(LameShim, HeaderBitsFollowTheRecord) {
    BE_CONFIG noCrc = CallRecordingConfig();
    noCrc.bCRC = 0;
    // Without CRC the protection bit is set, turning the second header byte from E2 to E3.
    EXPECT_EQ(DescribeMp3(Encode(noCrc, 1, 2)).frames.at(0).bytes >> 16, 0xFFE3u);

    BE_CONFIG mono = CallRecordingConfig();
    mono.nMode = BE_MP3_MODE_MONO;
    const auto monoFacts = DescribeMp3(Encode(mono, 1, 1));
    // Bits 6 and 7 of the header hold the channel mode, 3 meaning mono.
    EXPECT_EQ((monoFacts.frames.at(0).bytes >> 6) & 3, 3u);
    EXPECT_EQ(monoFacts.channels, 1);

    BE_CONFIG marked = CallRecordingConfig();
    marked.bCopyright = 1;
    marked.bOriginal = 1;
    marked.bPrivate = 1;
    const uint32_t header = DescribeMp3(Encode(marked, 1, 2)).frames.at(0).bytes;
    EXPECT_EQ(header & 0x100u, 0x100u);  // private
    EXPECT_EQ(header & 0x8u, 0x8u);      // copyright
    EXPECT_EQ(header & 0x4u, 0x4u);      // original
}

TEST(LameShim, AFlushWithoutInputWritesTwoFrames) {
    LameShim shim;
    uint32_t spc = 0, size = 0, count = 0;
    HBE_STREAM handle = 0;
    ASSERT_EQ(shim.beInitStream(CallRecordingConfig(), spc, size, handle), BE_ERR_SUCCESSFUL);
    std::vector<uint8_t> out(size);
    // With nothing encoded the flush still yields 576 bytes, two frames of 288.
    EXPECT_EQ(shim.beDeinitStream(handle, out.data(), out.size(), count), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(count, 576u);
    EXPECT_EQ(shim.beCloseStream(handle), BE_ERR_SUCCESSFUL);
}

TEST(LameShim, ATooSmallOutputIsRefusedNotOverrun) {
    LameShim shim;
    uint32_t spc = 0, size = 0, count = 99;
    HBE_STREAM handle = 0;
    ASSERT_EQ(shim.beInitStream(CallRecordingConfig(), spc, size, handle), BE_ERR_SUCCESSFUL);
    const std::vector<uint8_t> pcm = Tone(2, 2);
    // Two seconds of stereo tone cannot fit in 8 bytes, so the call must fail and reset the count
    // from 99 to 0.
    std::vector<uint8_t> out(8);
    EXPECT_EQ(shim.beEncodeChunk(handle, static_cast<uint32_t>(pcm.size() / 2),
                                 reinterpret_cast<const int16_t*>(pcm.data()), out.data(), out.size(), count),
              BE_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 0u);
    shim.beCloseStream(handle);
}

}  // namespace
}  // namespace platform::mp3encoder
