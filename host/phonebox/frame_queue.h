// Box frames cut out of the byte stream, waiting for the dispatcher: a bounded FIFO that
// drops its oldest frame when full, so the order of the rest is kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace halvane {

// A frame as received, FE FE included; bytes past its length are zero, so a short frame
// never shows bytes of an older one.
struct PhoneFrame {
    static constexpr size_t kMaxLength = 49;
    uint8_t length = 0;
    std::array<uint8_t, 50> bytes{};

    uint8_t code() const { return length > 2 ? bytes[2] : 0; }
    // Parameter p1, p2, …: 0 when it lies in or past the closing FF FF.
    uint8_t param(size_t i) const { return 2 + i + 2 < length ? bytes[2 + i] : 0; }
};

class FrameQueue {
public:
    static constexpr size_t kSlots = 100;

    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    uint64_t dropped() const { return dropped_; }

    void push(std::span<const uint8_t> frame) {
        if (count_ == kSlots) {
            head_ = (head_ + 1) % kSlots;
            --count_;
            ++dropped_;
        }
        PhoneFrame& slot = slots_[(head_ + count_) % kSlots];
        slot = PhoneFrame{};
        slot.length = static_cast<uint8_t>(frame.size() < PhoneFrame::kMaxLength ? frame.size() : PhoneFrame::kMaxLength);
        for (size_t i = 0; i < slot.length; ++i) slot.bytes[i] = frame[i];
        ++count_;
    }
    // Takes the oldest frame; the queue must not be empty.
    PhoneFrame pop() {
        PhoneFrame frame = slots_[head_];
        head_ = (head_ + 1) % kSlots;
        --count_;
        return frame;
    }
    void clear() { head_ = count_ = 0; }

private:
    std::array<PhoneFrame, kSlots> slots_{};
    size_t head_ = 0;
    size_t count_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace halvane
