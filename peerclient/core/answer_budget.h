// How many datagrams one user's hole-punch requests may make the client send each second.
// The requests are not authenticated and name the addresses to answer, so without a bound
// anyone could have the client send to third parties at the rate it receives. The bound
// is above what ten messages punching at once need. Not locked itself: the client guards
// it with the user-list lock.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "peerclient/core/user_key.h"

namespace tarnlink {

class AnswerBudget {
public:
    static constexpr uint32_t kWindowMs = 1000;
    static constexpr uint32_t kAnswersPerWindow = 128;

    // Takes `answers` from the user's budget of the window holding now; false (nothing
    // taken) when they do not fit.
    bool take(const UserKey& user, uint32_t answers, uint32_t now);

private:
    struct Use {
        uint32_t windowStart;
        uint32_t answers;
    };
    // Drops the users whose window has ended, once the table has doubled since the last time.
    void prune(uint32_t now);

    std::unordered_map<UserKey, Use, UserKeyHash> uses_;
    size_t pruneAt_ = 64;
};

}  // namespace tarnlink
