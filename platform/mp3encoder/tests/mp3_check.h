// What a decoder makes of an MP3 byte string: each frame's header fields and size,
// the decoded samples, and whether frame 0 carries an Info/Xing tag.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::mp3encoder::testing {

struct FrameHeader {
    uint32_t bytes = 0;  // first four header bytes, big-endian
    uint32_t size = 0;   // frame length in bytes
};

struct Mp3Facts {
    bool decoded = false;
    std::string error;
    int64_t rate = 0;
    int32_t channels = 0;
    int32_t version = -1;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int32_t layer = 0;
    int32_t bitrate = 0;   // kbit/s of the first frame
    int64_t samplesPerChannel = 0;
    std::vector<int16_t> samples;  // the decoded sound, channels interleaved
    std::vector<FrameHeader> frames;  // walked from the headers
    bool hasVbrTag = false;
};

Mp3Facts DescribeMp3(const std::vector<uint8_t>& mp3);
// The amplitude (0..32768) at which a tone of hz sounds in one channel of the decoded
// sound, from sample frame `from` on.
double ToneAmplitude(const Mp3Facts& facts, int32_t channel, double hz, int64_t from = 0);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace platform::mp3encoder::testing
