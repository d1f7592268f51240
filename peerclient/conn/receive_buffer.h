// A memory transfer's receive buffer: its whole announced size is taken as zeroed address
// space at once (calloc maps fresh zero pages for large sizes), but memory is only used as
// blocks are written into it, and nothing is copied when the buffer would grow.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace tarnlink {

class ReceiveBuffer {
public:
    ReceiveBuffer() = default;
    ReceiveBuffer(ReceiveBuffer&& other) noexcept
        : bytes_(std::move(other.bytes_)),
          capacity_(std::exchange(other.capacity_, 0)),
          written_(std::exchange(other.written_, 0)) {}
    ReceiveBuffer& operator=(ReceiveBuffer&& other) noexcept {
        bytes_ = std::move(other.bytes_);
        capacity_ = std::exchange(other.capacity_, 0);
        written_ = std::exchange(other.written_, 0);
        return *this;
    }

    // False when the space cannot be had.
    bool allocate(size_t capacity) {
        release();
        bytes_.reset(static_cast<uint8_t*>(std::calloc(capacity > 0 ? capacity : 1, 1)));
        capacity_ = bytes_ ? capacity : 0;
        return static_cast<bool>(bytes_);
    }
    // False (nothing written) when the bytes would reach past the capacity.
    bool write(size_t offset, const uint8_t* data, size_t n) {
        if (offset > capacity_ || n > capacity_ - offset) return false;
        std::memcpy(bytes_.get() + offset, data, n);
        if (offset + n > written_) written_ = offset + n;
        return true;
    }
    void release() {
        bytes_.reset();
        capacity_ = written_ = 0;
    }
    const uint8_t* data() const { return bytes_.get(); }
    size_t capacity() const { return capacity_; }
    // One past the furthest byte written so far.
    size_t written() const { return written_; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> bytes_;
    size_t capacity_ = 0;
    size_t written_ = 0;
};

}  // namespace tarnlink
