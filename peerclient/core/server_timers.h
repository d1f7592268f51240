// The ten request timers towards the rendezvous server (0 heartbeat answer, 1 login,
// 2 user list). Firing is decided under a leaf lock; the caller acts outside it.
#pragma once

#include <array>
#include <cstdint>

#include "peerclient/sys/ranked_mutex.h"

namespace tarnlink {

class ServerTimers {
public:
    static constexpr int kCount = 10;
    static constexpr int kHeartbeatAnswer = 0;
    static constexpr int kLogin = 1;
    static constexpr int kUserList = 2;

    struct Firing {
        int timer;
        uint8_t triesBefore;  // the tries value before this firing's decrease
    };
    struct Firings {
        std::array<Firing, kCount> items;
        int count = 0;
    };

    bool arm(int timer, uint32_t now, uint32_t interval, uint8_t tries);
    // Arms only a disarmed timer; a running one keeps its count.
    void armIfDisarmed(int timer, uint32_t now, uint32_t interval, uint8_t tries);
    // Returns whether the timer was armed.
    bool disarm(int timer, uint32_t now);
    void disarmAll(uint32_t now);
    bool armed(int timer);
    // Every timer whose interval has passed fires: start = now, tries decreased.
    Firings fireDue(uint32_t now);

private:
    struct Timer {
        uint8_t tries = 0;
        uint32_t start = 0;
        uint32_t interval = 0;
    };
    RankedMutex mutex_{LockRank::kLeaf};
    std::array<Timer, kCount> timers_{};
};

}  // namespace tarnlink
