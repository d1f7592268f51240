/*
 * Turns a regular file into one zlib stream appended to a string, and turns such a stream back
 * into a file. Both directions work in blocks of kBlockSize bytes, reporting to the progress
 * title, the optional bar and the message-loop pump around each block. SourceFile hands
 * CompressFile raw bytes, and Deflater turns them into output. DecompressToFile pulls inflated
 * blocks from Inflater into a StagedFile and commits only after the stream reached its end. Every
 * failure returns false; StagedFile's thrown errors are caught, and its destructor drops the
 * unfinished file.
 */
#include "host/compressor/my_compress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "host/compressor/staged_file.h"

namespace halvane {

namespace {

// A regular file opened for reading; FIFOs and devices are refused before they can block.
class SourceFile {
public:
    explicit SourceFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {}
    ~SourceFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // The size of a regular file; -1 for anything else.
    int64_t regularSize() const {
        struct stat st {};
        // A failed open leaves fd_ at -1, so the failure surfaces here as -1 rather than in the
        // constructor.
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        return st.st_size;
    }
    // Exactly size bytes; false when the file ends early or a read fails.
    bool readExactly(unsigned char* to, size_t size) {
        while (size > 0) {
            ssize_t n = ::read(fd_, to, size);
            // EINTR retries the read; 0 means the file ended before size bytes arrived (it shrank
            // after fstat), and that or an error gives false.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            to += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

class Deflater {
public:
    // Window bits 15 give the zlib header and Adler-32 trailer that Inflater's inflateInit
    // expects; a failed init is reported through ok() rather than thrown.
    Deflater() { ok_ = deflateInit2(&z_, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ok_) deflateEnd(&z_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ok() const { return ok_; }

    // Feeds bytes (finish: and ends the stream), appending what comes out to dest.
    bool feed(const unsigned char* data, size_t size, bool finish, std::string& dest) {
        z_.next_in = const_cast<unsigned char*>(data);
        z_.avail_in = static_cast<uInt>(size);
        unsigned char out[32768];
        for (;;) {
            z_.next_out = out;
            z_.avail_out = sizeof out;
            int rc = deflate(&z_, finish ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) return false;
            dest.append(reinterpret_cast<const char*>(out), sizeof out - z_.avail_out);
            // Without finish, the loop ends once deflate left room in out, which means it took all
            // the input; with finish, it loops until the trailer is written. Only Z_STREAM_ERROR
            // fails; Z_BUF_ERROR just means no progress this round.
            if (finish ? rc == Z_STREAM_END : z_.avail_out != 0) return true;
        }
    }

private:
    z_stream z_{};
    bool ok_ = false;
};

class Inflater {
public:
    explicit Inflater(std::string_view source) : source_(source) { ok_ = inflateInit(&z_) == Z_OK; }
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ok() const { return ok_; }
    bool ended() const { return ended_; }

    // Up to size inflated bytes; 0 at the stream's end or when no more can come.
    // Sets failed() for data that is not a valid stream.
    size_t read(unsigned char* to, size_t size) {
        if (ended_ || failed_) return 0;
        z_.next_out = to;
        z_.avail_out = static_cast<uInt>(size);
        for (;;) {
            if (z_.avail_in == 0 && !source_.empty()) {
                // zlib counts input in 32 bits; larger sources go in slices.
                z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source_.data()));
                z_.avail_in = static_cast<uInt>(std::min<size_t>(source_.size(), size_t{1} << 30));
                source_.remove_prefix(z_.avail_in);
            }
            int rc = inflate(&z_, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible, so it is not a failure; a truncated
            // source shows up instead as a stream that never ends.
            if (rc == Z_STREAM_END)
                ended_ = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                failed_ = true;
            const size_t produced = size - z_.avail_out;
            // Returns once anything came out or nothing more can, looping only to refill an
            // exhausted slice from the rest of the source. After Z_STREAM_END every call returns
            // 0, so bytes past the stream's end are never read.
            if (ended_ || failed_ || produced > 0 || z_.avail_in > 0 || source_.empty()) return produced;
        }
    }
    bool failed() const { return failed_; }

private:
    std::string_view source_;
    z_stream z_{};
    bool ok_ = false;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace

TMyCompress::TMyCompress(ProgressBar* bar, ProgressTitle& title, std::function<void()> pump)
    : bar_(bar), title_(title), pump_(std::move(pump)) {}

bool TMyCompress::CompressFile(const std::filesystem::path& localFile, std::string& dest) {
    std::error_code ec;
    // The title is set only after the path proved to be a regular file, so a missing file leaves
    // it unchanged; is_regular_file follows links, so a link to a regular file passes.
    if (!std::filesystem::is_regular_file(localFile, ec)) return false;
    title_.setTitle(kTitle);
    SourceFile file(localFile);
    const int64_t size = file.regularSize();
    Deflater deflater;
    if (size < 0 || !deflater.ok()) return false;
    // Only whole blocks step the bar. For a size of 3*16534+7 = 49609, blocks is 3, and the last 7
    // bytes go into the finishing feed with no bar step or pump. An empty file gives 0 blocks and
    // a finishing feed of 0 bytes.
    const int64_t blocks = size / kBlockSize;
    if (bar_) bar_->setMax(blocks);
    std::vector<unsigned char> block(kBlockSize);
    for (int64_t i = 1; i <= blocks; ++i) {
        if (!file.readExactly(block.data(), block.size())) return false;
        pump_();
        if (!deflater.feed(block.data(), block.size(), false, dest)) return false;
        if (bar_) bar_->setPosition(i);
        pump_();
    }
    const size_t rest = static_cast<size_t>(size % kBlockSize);
    if (rest > 0 && !file.readExactly(block.data(), rest)) return false;
    return deflater.feed(block.data(), rest, true, dest);
}

bool TMyCompress::DecompressToFile(std::string_view source, const std::filesystem::path& localFile) {
    // Returning before StagedFile exists means an empty source creates nothing at localFile.
    if (source.empty()) return false;
    title_.setTitle(kTitle);
    try {
        Inflater inflater(source);
        if (!inflater.ok()) return false;
        StagedFile out(localFile);
        std::vector<unsigned char> block(kBlockSize);
        for (;;) {
            size_t n = inflater.read(block.data(), block.size());
            pump_();
            // The final zero-length write adds nothing; an n of 0 stands for the end, a failure or
            // an exhausted source, and these are told apart after the loop.
            out.write({reinterpret_cast<const char*>(block.data()), n});
            pump_();
            if (n == 0) break;
        }
        // A cut-off stream or one with a wrong checksum never reaches its end.
        if (!inflater.ended() || inflater.failed()) return false;
        // If commit throws, the catch returns false and the destructor removes the staged file.
        out.commit();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace halvane
