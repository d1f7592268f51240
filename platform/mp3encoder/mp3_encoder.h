// Encodes 16-bit PCM from buffers and streams into an output stream through the
// encoder interface, one chunk of the encoder's size per call. One encoding is open at
// a time per instance; the recorder owns one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/mp3encoder/byte_stream.h"
#include "platform/mp3encoder/lame_api.h"

namespace platform::mp3encoder {

class Mp3Encoder {
public:
    // Result of an operation that failed with an exception (allocation, a stream that
    // came short, an encoding already or not open).
    static constexpr int32_t kException = 9;

    explicit Mp3Encoder(ILameApi& lame) : lame_(lame) {}
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // The record the next EncodeInit hands to the encoder; it keeps its values.
    BE_CONFIG& Config() { return config_; }
    // Bytes per sample frame of the PCM input.
    void SetBlockAlign(uint32_t blockAlign) { blockAlign_ = blockAlign; }

    // 0, the encoder's code, or kException; buffers exist only after 0.
    int32_t EncodeInit();
    // Encodes the input from its position to its end.
    int32_t EncodeStreamToStream(ByteStream& input, ByteStream& output);
    int32_t EncodeBufferToStream(const uint8_t* data, size_t count, ByteStream& output);
    // The whole buffer in one encoder call; the MP3 bytes it gave (empty on failure).
    std::span<const uint8_t> EncodeBuffer(const uint8_t* data, size_t count);
    // Flushes without keeping the last bytes; the result of closing the encoder.
    int32_t EncodeClose();
    // Flushes, writes the last bytes to output, closes; the result of closing the encoder,
    // or kException when the output took fewer bytes.
    int32_t EncodeCloseToStream(ByteStream& output);
    // The last bytes of a close, for owners that want them without a stream.
    std::span<const uint8_t> FinalBytes() const { return {finalBytes_.data(), finalBytes_.size()}; }

    bool IsOpen() const { return open_; }
    uint32_t ChunkSize() const { return chunkSize_; }
    uint32_t SamplesPerChunk() const { return samplesPerChunk_; }
    uint32_t Mp3BufferSize() const { return mp3BufferSize_; }

private:
    // One encoder call over n bytes of the input buffer, its output written out.
    int32_t encodeChunk(size_t n, ByteStream& output);
    int32_t close(ByteStream* output);

    ILameApi& lame_;
    BE_CONFIG config_{};
    uint32_t blockAlign_ = 4;
    uint32_t samplesPerChunk_ = 0;
    uint32_t mp3BufferSize_ = 0;
    HBE_STREAM handle_ = 0;
    uint32_t chunkSize_ = 0;
    std::vector<uint8_t> input_;
    std::vector<uint8_t> output_;
    std::vector<uint8_t> finalBytes_;
    uint32_t lastCount_ = 0;
    bool open_ = false;
};

}  // namespace platform::mp3encoder
