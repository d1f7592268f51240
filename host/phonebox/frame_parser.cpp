/*
 * Tracks an open frame and a pending FE or FF with three flags, gathering bytes in FrameBuf until
 * a second FF pushes them to the queue.
 */
#include "host/phonebox/frame_parser.h"

#include <span>

namespace halvane {

void FrameParser::Feed(uint8_t byte) {
    if (byte == 0xFE) {
        if (FrameOpen) {
            Store(byte);
        } else if (PendingFE) {
            FrameOpen = true;
            PendingFE = false;
            FrameBuf[0] = FrameBuf[1] = 0xFE;
            FrameLen = 2;
        } else {
            PendingFE = true;
        }
        return;
    }
    if (byte == 0xFF && FrameOpen) {
        Store(byte);
        if (PendingFF) {
            PendingFF = false;
            FrameOpen = false;
            // The queue copies the bytes out of FrameBuf, so the buffer can be reused as soon as
            // FrameLen is cleared.
            queue_.push(std::span<const uint8_t>(FrameBuf.data(), FrameLen));
            FrameLen = 0;
        } else {
            PendingFF = true;
        }
        return;
    }
    PendingFE = false;
    PendingFF = false;
    Store(byte);
}

void FrameParser::Store(uint8_t byte) {
    FrameBuf[FrameLen] = byte;
    // Past 49 bytes the count stops, so each further byte overwrites index 49 and the frame keeps
    // its first 49.
    if (FrameLen < PhoneFrame::kMaxLength) ++FrameLen;
}

void FrameParser::Reset() {
    FrameOpen = PendingFE = PendingFF = false;
    FrameLen = 0;
}

}  // namespace halvane
