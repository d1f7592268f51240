// The bounded waits of the FTP client. A wait polls in short slices and runs a pass of
// the message loop between them, so the windows stay alive while a slow server
// answers; it gives up when the program is quitting.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

namespace halvane {

using Deadline = std::chrono::steady_clock::time_point;

// Now plus ms.
Deadline DeadlineIn(int32_t ms);

// What a wait does between its slices.
struct WaitHooks {
    std::function<void()> pump;
    std::function<bool()> quitting;
};

// Until one of fds is ready (true, their revents set) or the deadline passes (false);
// FtpError when the program is quitting or polling fails.
bool WaitReady(std::span<pollfd> fds, Deadline deadline, const WaitHooks& hooks);

}  // namespace halvane
