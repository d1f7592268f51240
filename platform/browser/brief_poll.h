// Polling a socket briefly before blocking on it: a process that answers within
// microseconds then costs neither side a sleep and a wake-up. Polling stops after
// a few polls in vain (a slow answer, a busy machine) and resumes once bytes are
// seen to arrive that fast again.
#pragma once

#include <cstdint>

namespace platform::browser {

class BriefPoll {
public:
    explicit BriefPoll(int64_t windowUs) : windowUs_(windowUs) {}

    // Polls `fd` for up to the window when polling pays now. True when bytes (or
    // the end of the stream, or an error) are there for the caller's read.
    bool await(int fd);
    // Reports bytes that arrived `waitedUs` after a wait that did not poll.
    void arrivedAfter(int64_t waitedUs);

private:
    int64_t windowUs_;
    int misses_ = 0;
};

}  // namespace platform::browser
