/*
 * Finds a free message slot (tries 0) and frees all slots at once.
 */
#include "peerclient/core/message_slots.h"

namespace tarnlink {

int MessageSlots::claim() const {
    for (int i = 0; i < static_cast<int>(slots_.size()); ++i) {
        if (slots_[i].tries == 0) return i;
    }
    return -1;
}

void MessageSlots::freeAll(uint32_t now) {
    for (MessageSlot& s : slots_) {
        s.tries = 0;
        s.start = now;
    }
}

}  // namespace tarnlink
