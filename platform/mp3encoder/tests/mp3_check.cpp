/*
 * Test helpers that read a file whole, describe an MP3 byte string and measure a tone in its
 * decoded samples. DescribeMp3 first walks frame headers by their computed lengths, listing each
 * frame's header word and size and looking for an Info or Xing tag in the first frame. It then
 * feeds all the bytes to mpg123 at once and reads until it needs more, taking the format, version,
 * layer, bitrate and every decoded sample. ToneAmplitude works only on the samples and format that
 * DescribeMp3 filled in.
 */
#include "platform/mp3encoder/tests/mp3_check.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string_view>

namespace platform::mp3encoder::testing {

namespace {

// Frame length of an MPEG audio Layer III header (all versions), 0 when it is none.
uint32_t frameLength(const uint8_t* h) {
    // Requires the 11-bit sync; version bits 3, 2 and 0 mean MPEG-1, MPEG-2 and MPEG-2.5, and 1 is
    // reserved. The header FF E2 48 00 gives version bits 0, bitrate index 4 for 32, rate index 2
    // for 8000 and no padding, so 72 × 32 × 1000 / 8000 = 288.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    static const int kBitrates[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
    static const int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const int versionBits = (h[1] >> 3) & 3;
    const bool mpeg1 = versionBits == 3;
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][h[2] >> 4];
    const int rateIndex = (h[2] >> 2) & 3;
    // A free or bad bitrate, a reserved rate or a reserved version returns 0, which ends the frame
    // walk.
    if (bitrate == 0 || rateIndex == 3 || versionBits == 1) return 0;
    const int rate = kRates[versionBits][rateIndex];
    const int padding = (h[2] >> 1) & 1;
    // 144 applies to MPEG-1 and 72 to MPEG-2 and 2.5 Layer III, whose frames hold half as many
    // samples.
    return static_cast<uint32_t>((mpeg1 ? 144 : 72) * bitrate * 1000 / rate + padding);
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Mp3Facts DescribeMp3(const std::vector<uint8_t>& mp3) {
    Mp3Facts facts;
    // The walk stops at the first bytes that are not a header, so trailing data is not listed; at
    // + 4 keeps the header read in range.
    for (size_t at = 0; at + 4 <= mp3.size();) {
        const uint32_t length = frameLength(&mp3[at]);
        if (length == 0) break;
        facts.frames.push_back({uint32_t(mp3[at]) << 24 | uint32_t(mp3[at + 1]) << 16 | uint32_t(mp3[at + 2]) << 8 |
                                    mp3[at + 3],
                                length});
        if (at == 0) {
            // The tag search is clamped to the bytes present in case the first frame is cut short.
            const std::string_view frame(reinterpret_cast<const char*>(&mp3[0]), std::min<size_t>(length, mp3.size()));
            facts.hasVbrTag = frame.find("Info") != std::string_view::npos ||
                              frame.find("Xing") != std::string_view::npos;
        }
        at += length;
    }

    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h) {
        facts.error = "mpg123_new failed";
        return facts;
    }
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // 16-bit samples at whatever rate and channel count the stream has.
    mpg123_format_none(h);
    // Every rate mpg123 supports is allowed, so the output keeps the stream's own rate and channel
    // count.
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    // The whole stream is fed at once, so NEED_MORE means everything given has been decoded.
    mpg123_feed(h, mp3.data(), mp3.size());
    std::vector<unsigned char> out(65536);
    bool infoTaken = false;
    for (;;) {
        size_t done = 0;
        const int r = mpg123_read(h, out.data(), out.size(), &done);
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(h, &rate, &channels, &encoding);
            facts.rate = rate;
            facts.channels = channels;
        }
        // Frame info is taken from the first read that succeeds and not again.
        if (!infoTaken && (r == MPG123_OK || r == MPG123_NEW_FORMAT)) {
            mpg123_frameinfo info{};
            if (mpg123_info(h, &info) == MPG123_OK) {
                facts.version = info.version;
                facts.layer = info.layer;
                facts.bitrate = info.bitrate;
                infoTaken = true;
            }
        }
        // done is in bytes, so dividing by 2 bytes per sample times channels counts per-channel
        // samples; 4608 bytes of stereo is 1152.
        if (facts.channels > 0) facts.samplesPerChannel += static_cast<int64_t>(done) / (2 * facts.channels);
        const auto* decoded = reinterpret_cast<const int16_t*>(out.data());
        facts.samples.insert(facts.samples.end(), decoded, decoded + done / 2);
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
            facts.error = mpg123_strerror(h);
            break;
        }
    }
    // Decoding counts as successful only without an error and with a known rate, so a stream in
    // which mpg123 found no frame is not decoded.
    facts.decoded = facts.error.empty() && facts.rate > 0;
    mpg123_delete(h);
    return facts;
}

double ToneAmplitude(const Mp3Facts& facts, int32_t channel, double hz, int64_t from) {
    if (facts.channels <= 0 || facts.rate <= 0) return 0;
    // Goertzel's single-frequency transform.
    const double coefficient = 2 * std::cos(2 * M_PI * hz / static_cast<double>(facts.rate));
    double previous = 0, beforePrevious = 0;
    int64_t n = 0;
    // from is in per-channel samples; samples are interleaved, so the walk starts at from ×
    // channels + channel and steps by channels.
    for (size_t at = static_cast<size_t>(from * facts.channels + channel); at < facts.samples.size();
         at += static_cast<size_t>(facts.channels), ++n) {
        const double current = facts.samples[at] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    if (n == 0) return 0;
    const double power =
        previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // Scaling the magnitude by 2 / n makes a pure tone of amplitude A at hz read close to A.
    return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(n);
}

}  // namespace platform::mp3encoder::testing
