// The DLL-style interface over libmp3lame. Handles are small numbers from a table,
// since the interface's 32-bit handle cannot carry a pointer.
#pragma once

#include <map>
#include <mutex>

#include "platform/mp3encoder/lame_api.h"

struct lame_global_struct;

namespace platform::mp3encoder {

class LameShim final : public ILameApi {
public:
    static constexpr size_t kMaxStreams = 16;

    LameShim() = default;
    ~LameShim() override;
    LameShim(const LameShim&) = delete;
    LameShim& operator=(const LameShim&) = delete;

    BE_ERR beInitStream(const BE_CONFIG& config, uint32_t& samplesPerChunk, uint32_t& mp3BufferSize,
                        HBE_STREAM& stream) override;
    BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t samples, const int16_t* pcm, uint8_t* output, size_t capacity,
                         uint32_t& outputCount) override;
    BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* output, size_t capacity, uint32_t& outputCount) override;
    BE_ERR beCloseStream(HBE_STREAM stream) override;

private:
    lame_global_struct* find(HBE_STREAM stream);

    std::mutex mutex_;
    std::map<HBE_STREAM, lame_global_struct*> streams_;
    HBE_STREAM lastHandle_ = 0;
};

}  // namespace platform::mp3encoder
