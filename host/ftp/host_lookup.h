// Host names to addresses without holding up the user-interface thread: the system's
// resolver can wait a long time (a name server that does not answer), so it runs on a
// thread of its own while the caller waits, pumping, until its deadline. A lookup still
// running then is left to end on its own; nothing waits for it.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

#include "host/ftp/ftp_wait.h"

namespace halvane {

// The stream-socket addresses of host and port (a number or a service name), in the
// resolver's order; FtpError when there are none or the deadline passed first.
std::vector<sockaddr_storage> LookUpHost(const std::string& host, const std::string& port, Deadline deadline,
                                         const WaitHooks& hooks);

}  // namespace halvane
