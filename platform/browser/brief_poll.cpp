#include "platform/browser/brief_poll.h"

#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform::browser {
namespace {

// Polls in vain in a row after which polling rests.
constexpr int kMissesBeforeRest = 3;

// Polling only pays when the other process can run meanwhile on another processor.
bool severalProcessors() {
    static const bool several = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    return several;
}

}  // namespace

bool BriefPoll::await(int fd) {
    if (misses_ >= kMissesBeforeRest || !severalProcessors()) return false;
    const gint64 until = g_get_monotonic_time() + windowUs_;
    do {
        char probe;
        const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            misses_ = 0;
            return true;
        }
    } while (g_get_monotonic_time() < until);
    ++misses_;
    return false;
}

void BriefPoll::arrivedAfter(int64_t waitedUs) {
    if (waitedUs <= windowUs_) misses_ = 0;
}

}  // namespace platform::browser
