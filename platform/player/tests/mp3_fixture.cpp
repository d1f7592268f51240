/*
 * Builds the test fixtures. TempDir makes a unique folder under the system temporary folder and
 * removes it with everything inside when destroyed. WriteToneMp3 synthesises a sine tone, encodes
 * it with LAME at a constant bit rate, and writes the whole stream to the file. It then overwrites
 * the file's first frame with LAME's tag frame. That order matters: the tag is only asked for
 * after encode and flush have run, and it replaces a placeholder already written at offset 0.
 */
#include "platform/player/tests/mp3_fixture.h"

#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace player::testing {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so after success the pattern string is the
  // created folder.
  std::string pattern = (std::filesystem::temp_directory_path() / "player-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Deleters let unique_ptr release the encoder and the file on every exit, including the throws
// below.
struct LameClose {
  void operator()(lame_global_flags* f) const { lame_close(f); }
};
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

void WriteToneMp3(const std::string& path, const ToneSpec& spec) {
  std::unique_ptr<lame_global_flags, LameClose> lame(lame_init());
  if (!lame) throw std::runtime_error("lame_init failed");
  lame_set_in_samplerate(lame.get(), spec.rate);
  lame_set_out_samplerate(lame.get(), spec.rate);
  lame_set_num_channels(lame.get(), spec.channels);
  lame_set_mode(lame.get(), spec.channels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(lame.get(), spec.kbps);
  // Asks the encoder to reserve a tag frame at the start of the stream; the real tag is written
  // over it at the end.
  lame_set_bWriteVbrTag(lame.get(), 1);
  if (lame_init_params(lame.get()) < 0) throw std::runtime_error("lame_init_params failed");

  // The frame count is rounded, e.g. 3.0 s × 8000 Hz = 24000 frames.
  const int32_t frames = static_cast<int32_t>(std::lround(spec.seconds * spec.rate));
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * spec.channels);
  for (int32_t i = 0; i < frames; ++i) {
    // Each channel of a frame gets the same value; at amplitude 0.5 the peak is lround(0.5 ×
    // 32767) = 16384.
    const double v = spec.amplitude * std::sin(2.0 * std::numbers::pi * spec.frequency * i / spec.rate);
    for (int32_t c = 0; c < spec.channels; ++c)
      pcm[static_cast<size_t>(i) * spec.channels + c] = static_cast<int16_t>(std::lround(v * 32767.0));
  }
  // Sized at 1.25 bytes per frame plus 7200, with 16384 spare for the flush; 24000 frames gives
  // 30000 + 7200 + 16384 = 53584 bytes.
  std::vector<unsigned char> mp3(static_cast<size_t>(frames) * 5 / 4 + 7200 + 16384);
  // Mono passes the same buffer as both left and right input.
  int n = spec.channels == 1
              ? lame_encode_buffer(lame.get(), pcm.data(), pcm.data(), frames, mp3.data(),
                                   static_cast<int>(mp3.size()))
              : lame_encode_buffer_interleaved(lame.get(), pcm.data(), frames, mp3.data(),
                                               static_cast<int>(mp3.size()));
  if (n < 0) throw std::runtime_error("lame encode failed");
  // The flush appends right after the n bytes already encoded, into the space that remains.
  const int tail = lame_encode_flush(lame.get(), mp3.data() + n, static_cast<int>(mp3.size()) - n);
  if (tail < 0) throw std::runtime_error("lame flush failed");
  n += tail;

  std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error("cannot create " + path);
  if (std::fwrite(mp3.data(), 1, static_cast<size_t>(n), file.get()) != static_cast<size_t>(n))
    throw std::runtime_error("cannot write " + path);
  // The tag frame holds the encoder delay and padding that make the decoded
  // length exact; it replaces the placeholder at the start of the file.
  unsigned char tag[2880];
  const size_t tagSize = lame_get_lametag_frame(lame.get(), tag, sizeof tag);
  // The tag is written only when its reported size is between 1 and the 2880-byte buffer;
  // otherwise the placeholder stays.
  if (tagSize > 0 && tagSize <= sizeof tag) {
    // Seeking to 0 overwrites the placeholder frame in place, so the file length does not change.
    std::fseek(file.get(), 0, SEEK_SET);
    std::fwrite(tag, 1, tagSize, file.get());
  }
}

}  // namespace player::testing
