// The ten message slots that keep a peer message until it is acknowledged and drive
// its retries. Not locked itself: the client guards it with the message-slot lock.
#pragma once

#include <array>
#include <cstdint>

#include "peerclient/export/tarnlink.h"
#include "peerclient/wire/signalling.h"

namespace tarnlink {

struct MessageSlot {
    uint8_t tries = 0;  // 0: free
    uint32_t start = 0;
    uint32_t interval = 0;
    bool holePending = false;
    UserRecord recipient{};
    uint8_t kind = 0;
    uint16_t length = 0;
    // Where this message's last DirectMsg went (ip 0: none went out): only an acknowledgement
    // from there counts.
    Endpoint directTo{};
    std::array<uint8_t, wire::kMaxPayload + 1> payload{};
};

class MessageSlots {
public:
    static constexpr uint32_t kInterval = 500;
    static constexpr uint8_t kDirectTries = 10;
    static constexpr uint8_t kFreshHoleTries = 1;

    // The first free slot, or -1 when all are busy.
    int claim() const;
    void freeAll(uint32_t now);
    MessageSlot& operator[](int i) { return slots_[i]; }

private:
    std::array<MessageSlot, wire::kMessageSlots> slots_{};
};

}  // namespace tarnlink
