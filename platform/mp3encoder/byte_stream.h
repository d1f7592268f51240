// Seekable byte streams the encoder reads PCM from and writes MP3 to: one in memory,
// one over a file. Reads and writes answer how many bytes they moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace platform::mp3encoder {

class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual int64_t size() const = 0;
    virtual int64_t position() const = 0;
    virtual void seek(int64_t position) = 0;
    virtual size_t read(uint8_t* data, size_t count) = 0;
    virtual size_t write(const uint8_t* data, size_t count) = 0;
    // Cuts the stream at its position.
    virtual void truncate() = 0;
};

class MemoryStream final : public ByteStream {
public:
    int64_t size() const override { return static_cast<int64_t>(data_.size()); }
    int64_t position() const override { return position_; }
    void seek(int64_t position) override;
    size_t read(uint8_t* data, size_t count) override;
    size_t write(const uint8_t* data, size_t count) override;
    void truncate() override { data_.resize(static_cast<size_t>(position_)); }
    const std::vector<uint8_t>& bytes() const { return data_; }

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

class FileStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FileStream final : public ByteStream {
public:
    // Creates the file, or empties it when it exists; FileStreamError when it cannot.
    static FileStream create(const std::filesystem::path& path);
    FileStream(FileStream&& other) noexcept;
    FileStream& operator=(FileStream&& other) noexcept;
    ~FileStream() override;

    int64_t size() const override;
    int64_t position() const override { return position_; }
    void seek(int64_t position) override;
    size_t read(uint8_t* data, size_t count) override;
    size_t write(const uint8_t* data, size_t count) override;
    void truncate() override;
    // Closes the file; false when the system reports the data not written.
    bool close();

private:
    explicit FileStream(int fd) : fd_(fd) {}
    int fd_ = -1;
    int64_t position_ = 0;
};

}  // namespace platform::mp3encoder
