// A private PulseAudio server for one test: its own runtime and home folders, no default
// configuration, only the modules the test names, stopped by its process id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::testing {

class PrivatePulseServer {
public:
    // `modules` are module lines ("module-null-sink sink_name=x ..."), loaded in order
    // before the server's socket, so that once the socket answers the devices are there.
    // Waits until then and points PULSE_SERVER at it; nothing runs when started() is false.
    PrivatePulseServer(const std::string& folder, const std::vector<std::string>& modules);
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& why() const { return why_; }
    const std::string& socket() const { return socket_; }
    // For a test that ends the server as a crash would; it is still reaped here.
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string socket_;
    std::string why_;
};

}  // namespace platform::testing
