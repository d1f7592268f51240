// An MPEG audio file decoded to interleaved s16 at its own rate and channel
// count, with a frame-exact length (scanned on open) and sample-exact seeking.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/player/audio_engine_api.h"

struct mpg123_handle_struct;

namespace player {

class Mp3Decoder {
 public:
  // Opens only regular files; on failure returns null and sets error to
  // BASS_ERROR_FILEOPEN (cannot open, not a regular file) or
  // BASS_ERROR_FILEFORM (not decodable).
  static std::unique_ptr<Mp3Decoder> Open(const std::string& path, ErrorCode* error);
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  int32_t rate() const { return rate_; }
  int32_t channels() const { return channels_; }
  int64_t lengthFrames() const { return length_; }

  bool seek(int64_t frame);
  // Decodes up to maxFrames frames; 0 at the end of the stream.
  int64_t read(int16_t* out, int64_t maxFrames);

 private:
  Mp3Decoder() = default;

  mpg123_handle_struct* handle_ = nullptr;
  int fd_ = -1;
  int32_t rate_ = 0;
  int32_t channels_ = 0;
  int64_t length_ = 0;
};

}  // namespace player
