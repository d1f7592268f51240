// The encoder library's DLL-style interface: a configuration record in its LAME form
// and four calls. The recorder talks to this interface only, so tests can put a
// scripted encoder in its place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::mp3encoder {

using BE_ERR = uint32_t;
using HBE_STREAM = uint32_t;

inline constexpr BE_ERR BE_ERR_SUCCESSFUL = 0;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT = 1;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 2;
inline constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 3;
inline constexpr BE_ERR BE_ERR_INVALID_HANDLE = 4;
inline constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 5;

inline constexpr uint32_t BE_CONFIG_LAME = 256;
inline constexpr uint32_t CURRENT_STRUCT_VERSION = 1;
inline constexpr uint32_t CURRENT_STRUCT_SIZE = 332;

// nMode
inline constexpr int32_t BE_MP3_MODE_STEREO = 0;
inline constexpr int32_t BE_MP3_MODE_JSTEREO = 1;
inline constexpr int32_t BE_MP3_MODE_DUALCHANNEL = 2;
inline constexpr int32_t BE_MP3_MODE_MONO = 3;

// nPreset
inline constexpr int32_t LQP_NORMAL_QUALITY = 0;
inline constexpr int32_t LQP_LOW_QUALITY = 1;
inline constexpr int32_t LQP_HIGH_QUALITY = 2;
inline constexpr int32_t LQP_VOICE_QUALITY = 3;

// Little-endian fields without gaps; the tail past nVBRQuality stays zero, which means
// "library default" for every field in it (nQuality applies only when its high byte is
// the complement of its low byte).
#pragma pack(push, 1)
struct BE_CONFIG {
    uint32_t dwConfig;
    uint32_t dwStructVersion;
    uint32_t dwStructSize;
    uint32_t dwSampleRate;
    uint32_t dwReSampleRate;
    int32_t nMode;
    uint32_t dwBitrate;
    uint32_t dwMaxBitrate;
    int32_t nPreset;
    uint32_t dwMpegVersion;
    uint32_t dwPsyModel;
    uint32_t dwEmphasis;
    int32_t bPrivate;
    int32_t bCRC;
    int32_t bCopyright;
    int32_t bOriginal;
    int32_t bWriteVBRHeader;
    int32_t bEnableVBR;
    int32_t nVBRQuality;
    uint32_t dwVbrAbr_bps;
    int32_t nVbrMethod;
    int32_t bNoRes;
    int32_t bStrictIso;
    uint16_t nQuality;
    uint8_t btReserved[238];
};
#pragma pack(pop)

static_assert(sizeof(BE_CONFIG) == CURRENT_STRUCT_SIZE);
static_assert(offsetof(BE_CONFIG, dwStructVersion) == 4);
static_assert(offsetof(BE_CONFIG, dwStructSize) == 8);
static_assert(offsetof(BE_CONFIG, dwSampleRate) == 12);
static_assert(offsetof(BE_CONFIG, dwReSampleRate) == 16);
static_assert(offsetof(BE_CONFIG, nMode) == 20);
static_assert(offsetof(BE_CONFIG, dwBitrate) == 24);
static_assert(offsetof(BE_CONFIG, dwMaxBitrate) == 28);
static_assert(offsetof(BE_CONFIG, nPreset) == 32);
static_assert(offsetof(BE_CONFIG, dwMpegVersion) == 36);
static_assert(offsetof(BE_CONFIG, dwPsyModel) == 40);
static_assert(offsetof(BE_CONFIG, dwEmphasis) == 44);
static_assert(offsetof(BE_CONFIG, bPrivate) == 48);
static_assert(offsetof(BE_CONFIG, bCRC) == 52);
static_assert(offsetof(BE_CONFIG, bCopyright) == 56);
static_assert(offsetof(BE_CONFIG, bOriginal) == 60);
static_assert(offsetof(BE_CONFIG, bWriteVBRHeader) == 64);
static_assert(offsetof(BE_CONFIG, bEnableVBR) == 68);
static_assert(offsetof(BE_CONFIG, nVBRQuality) == 72);
static_assert(offsetof(BE_CONFIG, dwVbrAbr_bps) == 76);
static_assert(offsetof(BE_CONFIG, nVbrMethod) == 80);
static_assert(offsetof(BE_CONFIG, bNoRes) == 84);
static_assert(offsetof(BE_CONFIG, bStrictIso) == 88);
static_assert(offsetof(BE_CONFIG, nQuality) == 92);

// The four calls. Unlike the Windows DLL, the output calls take the real capacity of
// the output buffer, so the encoder never writes past it.
class ILameApi {
public:
    virtual ~ILameApi() = default;
    virtual BE_ERR beInitStream(const BE_CONFIG& config, uint32_t& samplesPerChunk, uint32_t& mp3BufferSize,
                                HBE_STREAM& stream) = 0;
    // samples: 16-bit samples in pcm, all channels counted.
    virtual BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t samples, const int16_t* pcm, uint8_t* output,
                                 size_t capacity, uint32_t& outputCount) = 0;
    // Flushes the encoder's last frames.
    virtual BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* output, size_t capacity, uint32_t& outputCount) = 0;
    virtual BE_ERR beCloseStream(HBE_STREAM stream) = 0;
};

}  // namespace platform::mp3encoder
