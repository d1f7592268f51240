// The link's 1024-byte rings of UART bytes. One slot always stays free, so a full ring
// never looks empty: 1023 bytes fit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace halvane {

class ByteRing {
public:
    static constexpr size_t kSize = 1024;

    bool empty() const { return read_ == write_; }
    size_t queued() const { return (write_ + kSize - read_) % kSize; }
    size_t freeSpace() const { return (read_ + kSize - write_ - 1) % kSize; }
    size_t readIndex() const { return read_; }
    size_t writeIndex() const { return write_; }

    // Appends up to the free space; what does not fit is left out, so unread bytes are
    // never overwritten. Answers how many were taken.
    size_t push(std::span<const uint8_t> bytes) {
        size_t taken = 0;
        for (uint8_t b : bytes) {
            if (freeSpace() == 0) break;
            buffer_[write_] = b;
            write_ = (write_ + 1) % kSize;
            ++taken;
        }
        return taken;
    }
    // Takes the oldest byte; the ring must not be empty.
    uint8_t pop() {
        uint8_t b = buffer_[read_];
        read_ = (read_ + 1) % kSize;
        return b;
    }
    void clear() { read_ = write_ = 0; }

private:
    std::array<uint8_t, kSize> buffer_{};
    size_t read_ = 0;
    size_t write_ = 0;
};

}  // namespace halvane
