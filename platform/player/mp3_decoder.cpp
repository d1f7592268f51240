#include "platform/player/mp3_decoder.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace player {

namespace {

void initLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

// Opening a FIFO or a device could block or never end, so only regular files
// get past here; the descriptor is checked, not the name, so nothing can swap
// the file in between.
int openRegularFile(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::unique_ptr<Mp3Decoder> Mp3Decoder::Open(const std::string& path, ErrorCode* error) {
  initLibraryOnce();
  *error = BASS_ERROR_FILEOPEN;
  std::unique_ptr<Mp3Decoder> decoder(new Mp3Decoder);
  decoder->fd_ = openRegularFile(path);
  if (decoder->fd_ < 0) return nullptr;

  *error = BASS_ERROR_FILEFORM;
  int err = MPG123_OK;
  decoder->handle_ = mpg123_new(nullptr, &err);
  if (!decoder->handle_) return nullptr;
  mpg123_handle* mh = decoder->handle_;
  mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  mpg123_param(mh, MPG123_RESYNC_LIMIT, 2048, 0.0);
  // Keep every stream at its own rate and channel count, as signed 16 bit.
  mpg123_format_none(mh);
  const long* rates = nullptr;  // the library's own types
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

  if (mpg123_open_fd(mh, decoder->fd_) != MPG123_OK) return nullptr;
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) return nullptr;
  if (encoding != MPG123_ENC_SIGNED_16 || rate <= 0 || channels < 1 || channels > 2)
    return nullptr;
  if (mpg123_scan(mh) != MPG123_OK) return nullptr;
  const off_t length = mpg123_length(mh);
  if (length <= 0) return nullptr;
  if (mpg123_seek(mh, 0, SEEK_SET) < 0) return nullptr;

  decoder->rate_ = static_cast<int32_t>(rate);
  decoder->channels_ = channels;
  decoder->length_ = length;
  *error = BASS_OK;
  return decoder;
}

Mp3Decoder::~Mp3Decoder() {
  if (handle_) {
    mpg123_close(handle_);
    mpg123_delete(handle_);
  }
  if (fd_ >= 0) ::close(fd_);
}

bool Mp3Decoder::seek(int64_t frame) {
  if (frame < 0 || frame > length_) return false;
  return mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) >= 0;
}

int64_t Mp3Decoder::read(int16_t* out, int64_t maxFrames) {
  const size_t frameBytes = static_cast<size_t>(channels_) * sizeof(int16_t);
  size_t total = 0;
  const size_t wanted = static_cast<size_t>(maxFrames) * frameBytes;
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  while (total < wanted) {
    size_t done = 0;
    const int ret = mpg123_read(handle_, bytes + total, wanted - total, &done);
    total += done;
    if (ret == MPG123_NEW_FORMAT) continue;
    if (ret != MPG123_OK) break;  // the end, or a damaged tail treated as the end
    if (done == 0) break;
  }
  return static_cast<int64_t>(total / frameBytes);
}

}  // namespace player
