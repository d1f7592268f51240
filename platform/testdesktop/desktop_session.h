// A private X server and D-Bus session bus for one test process, started before
// the toolkit and stopped by process id when the tests end. Shared by every
// test that opens real windows.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::testing {

class DesktopSession {
public:
    // Starts Xvfb on a free display and a session bus, and points DISPLAY,
    // DBUS_SESSION_BUS_ADDRESS and the engine's settings at them. Throws on failure.
    explicit DesktopSession(int width = 1280, int height = 1024);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    const std::string& display() const { return display_; }
    const std::string& scratchDir() const { return scratch_; }

private:
    pid_t xvfb_ = -1;
    pid_t dbus_ = -1;
    std::string display_;
    std::string scratch_;
};

}  // namespace platform::testing
