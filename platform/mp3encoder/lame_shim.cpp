/*
 * Implements the encoder interface on libmp3lame by keeping a table from small nonzero handles to
 * lame encoder objects, guarded by one mutex that every public method takes. beInitStream builds
 * and configures an encoder and enters it under a fresh handle. beEncodeChunk and beDeinitStream
 * look the handle up and pass the caller's buffers straight to lame, and beCloseStream frees the
 * encoder and drops its handle. The expected order per handle is init, any number of chunks, one
 * flush, then close; the destructor frees whatever encoders are still in the table.
 */
#include "platform/mp3encoder/lame_shim.h"

#include <lame/lame.h>

#include <algorithm>
#include <climits>

namespace platform::mp3encoder {

namespace {

// The preset that makes the encoder's voice setting: a 56 kbit/s mono stream.
constexpr int kVoicePreset = 56;

// lame takes buffer sizes as int, so larger capacities are clamped to INT_MAX rather than wrapping
// to a negative value.
int capacityArg(size_t capacity) { return static_cast<int>(std::min<size_t>(capacity, INT_MAX)); }

// Applies the record to a fresh encoder; false when a field has no meaning.
bool configure(lame_t gf, const BE_CONFIG& config) {
    lame_set_in_samplerate(gf, static_cast<int>(config.dwSampleRate));
    if (config.dwReSampleRate > 0) lame_set_out_samplerate(gf, static_cast<int>(config.dwReSampleRate));
    // The mode fixes the channel count that beEncodeChunk later branches on; any other value
    // rejects the record, and beInitStream then closes the encoder and reports invalid parameters.
    switch (config.nMode) {
        case BE_MP3_MODE_STEREO: lame_set_num_channels(gf, 2); lame_set_mode(gf, STEREO); break;
        case BE_MP3_MODE_JSTEREO: lame_set_num_channels(gf, 2); lame_set_mode(gf, JOINT_STEREO); break;
        case BE_MP3_MODE_DUALCHANNEL: lame_set_num_channels(gf, 2); lame_set_mode(gf, DUAL_CHANNEL); break;
        case BE_MP3_MODE_MONO: lame_set_num_channels(gf, 1); lame_set_mode(gf, MONO); break;
        default: return false;
    }
    if (config.bEnableVBR) {
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_q(gf, config.nVBRQuality);
    } else {
        lame_set_VBR(gf, vbr_off);
    }
    lame_set_brate(gf, static_cast<int>(config.dwBitrate));
    // Quality 9 is lame's fastest setting and 2 one of its slowest; the voice preset also forces
    // mono output, and unknown presets leave lame's defaults.
    switch (config.nPreset) {
        case LQP_LOW_QUALITY: lame_set_quality(gf, 9); break;
        case LQP_HIGH_QUALITY: lame_set_quality(gf, 2); break;
        case LQP_VOICE_QUALITY:
            lame_set_mode(gf, MONO);
            lame_set_preset(gf, kVoicePreset);
            break;
        default: break;
    }
    lame_set_copyright(gf, config.bCopyright ? 1 : 0);
    lame_set_original(gf, config.bOriginal ? 1 : 0);
    lame_set_error_protection(gf, config.bCRC ? 1 : 0);
    lame_set_extension(gf, config.bPrivate ? 1 : 0);
    // The minimum VBR bitrate is the record's fixed bitrate, so with VBR on dwBitrate acts as the
    // floor and dwMaxBitrate as the ceiling.
    lame_set_VBR_min_bitrate_kbps(gf, static_cast<int>(config.dwBitrate));
    lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(config.dwMaxBitrate));
    lame_set_bWriteVbrTag(gf, config.bWriteVBRHeader ? 1 : 0);
    return true;
}

}  // namespace

LameShim::~LameShim() {
    for (auto& [handle, gf] : streams_) lame_close(gf);
}

// Callers must already hold mutex_; returns null for unknown handles, including 0, which is never
// entered in the table.
lame_global_struct* LameShim::find(HBE_STREAM stream) {
    auto it = streams_.find(stream);
    return it == streams_.end() ? nullptr : it->second;
}

BE_ERR LameShim::beInitStream(const BE_CONFIG& config, uint32_t& samplesPerChunk, uint32_t& mp3BufferSize,
                              HBE_STREAM& stream) {
    // The record kind is checked before the lock or any allocation.
    if (config.dwConfig != BE_CONFIG_LAME) return BE_ERR_INVALID_FORMAT;
    std::lock_guard lock(mutex_);
    // The table holds at most kMaxStreams encoders; a seventeenth init fails until a handle is
    // closed.
    if (streams_.size() >= kMaxStreams) return BE_ERR_NO_MORE_HANDLES;
    lame_t gf = lame_init();
    if (!gf) return BE_ERR_NO_MORE_HANDLES;
    if (!configure(gf, config) || lame_init_params(gf) < 0) {
        lame_close(gf);
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    // For the 8000 Hz stereo call recording the frame size is 576, giving samplesPerChunk 576 × 2
    // = 1152 and mp3BufferSize 576 × 5 / 4 + 7200 = 720 + 7200 = 7920.
    const uint32_t frameSize = static_cast<uint32_t>(lame_get_framesize(gf));
    samplesPerChunk = frameSize * static_cast<uint32_t>(lame_get_num_channels(gf));
    mp3BufferSize = frameSize * 5 / 4 + 7200;
    // Handles count upward, skipping 0 and any still in use; since at most kMaxStreams are taken,
    // the loop ends after a few steps.
    do {
        ++lastHandle_;
    } while (lastHandle_ == 0 || streams_.count(lastHandle_));
    streams_[lastHandle_] = gf;
    stream = lastHandle_;
    return BE_ERR_SUCCESSFUL;
}

BE_ERR LameShim::beEncodeChunk(HBE_STREAM stream, uint32_t samples, const int16_t* pcm, uint8_t* output,
                               size_t capacity, uint32_t& outputCount) {
    outputCount = 0;
    std::lock_guard lock(mutex_);
    lame_t gf = find(stream);
    if (!gf) return BE_ERR_INVALID_HANDLE;
    int written;
    // samples counts int16 values across all channels, so stereo input is halved into per-channel
    // samples; mono passes the same buffer as both left and right.
    if (lame_get_num_channels(gf) == 2) {
        // lame reads const data; its interleaved entry point is declared without const.
        written = lame_encode_buffer_interleaved(gf, const_cast<short*>(pcm), static_cast<int>(samples / 2), output,
                                                 capacityArg(capacity));
    } else {
        written = lame_encode_buffer(gf, pcm, pcm, static_cast<int>(samples), output, capacityArg(capacity));
    }
    // Any negative lame result is reported as a too-small buffer, and outputCount stays 0.
    if (written < 0) return BE_ERR_BUFFER_TOO_SMALL;
    outputCount = static_cast<uint32_t>(written);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR LameShim::beDeinitStream(HBE_STREAM stream, uint8_t* output, size_t capacity, uint32_t& outputCount) {
    outputCount = 0;
    std::lock_guard lock(mutex_);
    lame_t gf = find(stream);
    if (!gf) return BE_ERR_INVALID_HANDLE;
    // The flush writes lame's remaining frames; the handle stays in the table until beCloseStream
    // frees it.
    const int written = lame_encode_flush(gf, output, capacityArg(capacity));
    if (written < 0) return BE_ERR_BUFFER_TOO_SMALL;
    outputCount = static_cast<uint32_t>(written);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR LameShim::beCloseStream(HBE_STREAM stream) {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(stream);
    if (it == streams_.end()) return BE_ERR_INVALID_HANDLE;
    lame_close(it->second);
    streams_.erase(it);
    return BE_ERR_SUCCESSFUL;
}

}  // namespace platform::mp3encoder
