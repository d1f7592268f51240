// A scripted encoder: records every call, answers with chosen codes and byte counts.
#pragma once

#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/mp3encoder/lame_api.h"

namespace platform::mp3encoder::testing {

// Stands in for the real encoder in tests of Mp3Encoder; the public fields set its answers before
// a call and hold what it saw after.
class FakeLame : public ILameApi {
public:
    // These defaults equal what the real shim reports for the call recording record: 1152 samples
    // per chunk and a 7920-byte buffer.
    uint32_t samplesPerChunk = 1152;
    uint32_t mp3BufferSize = 7920;
    HBE_STREAM handle = 77;
    BE_ERR initResult = BE_ERR_SUCCESSFUL;
    // Fails encoder call number failOnCall (1-based) with failCode; 0: never.
    int failOnCall = 0;
    BE_ERR failCode = BE_ERR_BUFFER_TOO_SMALL;
    uint32_t bytesPerCall = 10;
    // 576 is what the real encoder flushes with no input: two 288-byte frames.
    uint32_t flushBytes = 576;
    bool throwOnDeinit = false;

    BE_CONFIG lastConfig{};
    std::vector<uint32_t> encodedSamples;
    std::vector<HBE_STREAM> closedHandles;
    int deinitCalls = 0;

    BE_ERR beInitStream(const BE_CONFIG& config, uint32_t& spc, uint32_t& bufferSize, HBE_STREAM& stream) override {
        lastConfig = config;
        if (initResult != BE_ERR_SUCCESSFUL) return initResult;
        spc = samplesPerChunk;
        bufferSize = mp3BufferSize;
        stream = handle;
        return BE_ERR_SUCCESSFUL;
    }
    BE_ERR beEncodeChunk(HBE_STREAM, uint32_t samples, const int16_t*, uint8_t* output, size_t capacity,
                         uint32_t& outputCount) override {
        encodedSamples.push_back(samples);
        outputCount = 0;
        // encodedSamples already holds this call, so its size is the 1-based call number; a failed
        // call still counts and leaves outputCount 0.
        if (failOnCall == static_cast<int>(encodedSamples.size())) return failCode;
        // Mirrors the real encoder's refusal of a short buffer, here whenever the fixed byte count
        // exceeds capacity.
        if (bytesPerCall > capacity) return BE_ERR_BUFFER_TOO_SMALL;
        std::memset(output, 0xAB, bytesPerCall);
        outputCount = bytesPerCall;
        return BE_ERR_SUCCESSFUL;
    }
    BE_ERR beDeinitStream(HBE_STREAM, uint8_t* output, size_t, uint32_t& outputCount) override {
        ++deinitCalls;
        // Lets tests check that Mp3Encoder's close drops its buffers and marks itself closed when
        // the flush throws.
        if (throwOnDeinit) throw std::runtime_error("encoder gone");
        std::memset(output, 0xCD, flushBytes);
        outputCount = flushBytes;
        return BE_ERR_SUCCESSFUL;
    }
    BE_ERR beCloseStream(HBE_STREAM stream) override {
        // Every close is recorded, so tests can check which handle was closed and how often.
        closedHandles.push_back(stream);
        return BE_ERR_SUCCESSFUL;
    }
};

}  // namespace platform::mp3encoder::testing
