/*
 * Drives one encoder stream per instance: EncodeInit opens a handle and sizes an input buffer of
 * one chunk and an output buffer of 32 suggested sizes. The encode methods push PCM through the
 * interface chunk by chunk or whole, and the close path flushes, keeps the last bytes, closes the
 * handle and drops both buffers. open_ gates every step, so encoding before init or after close
 * fails with kException or an empty span. Interface errors come back as their BE_ERR values;
 * exceptions from streams or allocation become kException, except in close, which rethrows after
 * marking itself closed.
 */
#include "platform/mp3encoder/mp3_encoder.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace platform::mp3encoder {

namespace {

// The output buffer holds this many of the encoder's suggested sizes, enough for a
// whole recorder buffer in one call.
constexpr size_t kOutputBuffers = 32;

}  // namespace

Mp3Encoder::~Mp3Encoder() {
    if (!open_) return;
    // Closing from the destructor discards the last bytes, and anything close rethrows is
    // swallowed.
    try {
        EncodeClose();
    } catch (...) {
        // Nothing is left to report to at destruction; the buffers are gone either way.
    }
}

int32_t Mp3Encoder::EncodeInit() {
    // A second init while open would lose the first handle, so it is refused.
    if (open_) return kException;
    try {
        HBE_STREAM handle = 0;
        const BE_ERR err = lame_.beInitStream(config_, samplesPerChunk_, mp3BufferSize_, handle);
        if (err != BE_ERR_SUCCESSFUL) return static_cast<int32_t>(err);
        handle_ = handle;
        // chunkSize_ is in bytes: with 1152 samples per chunk and the default block align of 4 it
        // is 4608 bytes, and the output buffer is 7920 × 32 = 253440 bytes.
        chunkSize_ = samplesPerChunk_ * blockAlign_;
        input_.assign(chunkSize_, 0);
        output_.assign(static_cast<size_t>(mp3BufferSize_) * kOutputBuffers, 0);
        finalBytes_.clear();
        open_ = true;
        return 0;
    } catch (const std::exception&) {
        return kException;
    }
}

int32_t Mp3Encoder::encodeChunk(size_t n, ByteStream& output) {
    // n bytes are passed as n / 2 int16 values, and lastCount_ keeps the byte count of the latest
    // call.
    const BE_ERR err = lame_.beEncodeChunk(handle_, static_cast<uint32_t>(n / 2),
                                           reinterpret_cast<const int16_t*>(input_.data()), output_.data(),
                                           output_.size(), lastCount_);
    if (err != BE_ERR_SUCCESSFUL) return static_cast<int32_t>(err);
    if (output.write(output_.data(), lastCount_) != lastCount_) return kException;
    return 0;
}

int32_t Mp3Encoder::EncodeStreamToStream(ByteStream& input, ByteStream& output) {
    // A chunk size of 0 would never move the position on.
    if (!open_ || chunkSize_ == 0) return kException;
    try {
        // A position past the end counts as nothing left rather than a negative total.
        const int64_t total = std::max<int64_t>(0, input.size() - input.position());
        int64_t position = 0;
        while (position != total) {
            // Each pass takes a full chunk except the last, which takes what is left; 10000 bytes
            // with a 4608-byte chunk go as 4608, 4608 and 784.
            const size_t n = static_cast<size_t>(std::min<int64_t>(total - position, chunkSize_));
            if (input.read(input_.data(), n) != n) return kException;
            if (const int32_t r = encodeChunk(n, output)) return r;
            position += static_cast<int64_t>(n);
        }
        return 0;
    } catch (const std::exception&) {
        return kException;
    }
}

int32_t Mp3Encoder::EncodeBufferToStream(const uint8_t* data, size_t count, ByteStream& output) {
    if (!open_ || chunkSize_ == 0) return kException;
    try {
        size_t position = 0;
        while (position != count) {
            const size_t n = std::min<size_t>(count - position, chunkSize_);
            std::memcpy(input_.data(), data + position, n);
            if (const int32_t r = encodeChunk(n, output)) return r;
            position += n;
        }
        return 0;
    } catch (const std::exception&) {
        return kException;
    }
}

std::span<const uint8_t> Mp3Encoder::EncodeBuffer(const uint8_t* data, size_t count) {
    if (!open_) return {};
    // No chunking here, so the whole buffer's output must fit in output_; the returned span points
    // into output_ and holds only until the next encode or close.
    const BE_ERR err = lame_.beEncodeChunk(handle_, static_cast<uint32_t>(count / 2),
                                           reinterpret_cast<const int16_t*>(data), output_.data(), output_.size(),
                                           lastCount_);
    if (err != BE_ERR_SUCCESSFUL) return {};
    return {output_.data(), lastCount_};
}

int32_t Mp3Encoder::close(ByteStream* output) {
    if (!open_) return static_cast<int32_t>(BE_ERR_INVALID_HANDLE);
    int32_t result = kException;
    try {
        uint32_t finalCount = 0;
        // The flush result is not checked; finalCount is clamped to the buffer so the copy below
        // stays inside output_.
        lame_.beDeinitStream(handle_, output_.data(), output_.size(), finalCount);
        finalCount = std::min<uint32_t>(finalCount, static_cast<uint32_t>(output_.size()));
        finalBytes_.assign(output_.begin(), output_.begin() + finalCount);
        const bool written = !output || output->write(output_.data(), finalCount) == finalCount;
        // beCloseStream runs even when the write fell short, so the handle is freed either way.
        result = static_cast<int32_t>(lame_.beCloseStream(handle_));
        // The encoder is closed either way; last bytes that did not reach the output fail the close.
        if (!written) result = kException;
    } catch (...) {
        // The buffers go whatever happened; the encoding counts as closed.
        input_ = {};
        output_ = {};
        open_ = false;
        throw;
    }
    input_ = {};
    output_ = {};
    open_ = false;
    return result;
}

int32_t Mp3Encoder::EncodeClose() { return close(nullptr); }

int32_t Mp3Encoder::EncodeCloseToStream(ByteStream& output) { return close(&output); }

}  // namespace platform::mp3encoder
