/*
 * Implements the bounded waits on the steady clock, so a change to the wall clock moves no
 * deadline.
 */
#include "host/ftp/ftp_wait.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "host/ftp/ftp_error.h"

namespace halvane {

namespace {

constexpr int64_t kSliceMs = 100;

}  // namespace

Deadline DeadlineIn(int32_t ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

bool WaitReady(std::span<pollfd> fds, Deadline deadline, const WaitHooks& hooks) {
    for (;;) {
        if (hooks.quitting && hooks.quitting()) throw FtpError("the program is quitting");
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        for (pollfd& p : fds) p.revents = 0;
        // Each slice is at most 100 ms. With 250 ms left the slices are 100, 100 and about 50 ms,
        // with the pump run after each empty one. A deadline that has already passed returns false
        // without polling.
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left, kSliceMs)));
        if (n > 0) return true;
        // An interrupted poll counts as an empty slice and is retried.
        if (n < 0 && errno != EINTR) throw FtpError(std::string("poll: ") + std::strerror(errno));
        if (hooks.pump) hooks.pump();
    }
}

}  // namespace halvane
