// Cuts box frames (FE FE code params FF FF) out of the UART byte stream, byte by byte, so
// a frame may arrive in any number of pieces. An FE inside a frame is data; an FF ends the
// frame when the FF stored before it is still pending (FF FE FF ends one too); a frame
// longer than 49 bytes is kept as its first 49.
#pragma once

#include <array>
#include <cstdint>

#include "host/phonebox/byte_ring.h"
#include "host/phonebox/frame_queue.h"

namespace halvane {

class FrameParser {
public:
    explicit FrameParser(FrameQueue& queue) : queue_(queue) {}

    // USBUartTimerTimer: every byte waiting in the ring.
    void Drain(ByteRing& ring) {
        while (!ring.empty()) Feed(ring.pop());
    }
    void Feed(uint8_t byte);
    // Forgets a frame begun by an earlier box.
    void Reset();

private:
    void Store(uint8_t byte);

    FrameQueue& queue_;
    bool FrameOpen = false;
    bool PendingFE = false;
    bool PendingFF = false;
    uint8_t FrameLen = 0;
    std::array<uint8_t, 52> FrameBuf{};
};

}  // namespace halvane
