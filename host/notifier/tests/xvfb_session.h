// A private X server for one test process: Xvfb on a display it picks itself, stopped by
// its process id when the session ends.
#pragma once

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace halvane {

class XvfbSession {
public:
    // Starts Xvfb with -displayfd 3, so that it writes its chosen display number and a newline to
    // descriptor 3; the number is read from a pipe and exported so GTK reaches this server through
    // X11.
    XvfbSession(int width, int height) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen.c_str(), nullptr};
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // In the child the pipe's write end becomes descriptor 3; the originals are closed
            // unless one already is 3, which dup2 leaves in place.
            dup2(fds[1], 3);
            if (fds[0] != 3) close(fds[0]);
            if (fds[1] != 3) close(fds[1]);
            execvp(argv[0], const_cast<char* const*>(argv));
            // An exec failure exits the child without running the parent's exit handlers and
            // closes the pipe, so the parent sees end of file and an empty number.
            _exit(127);
        }
        // Closing the parent's write end lets read return 0 if Xvfb dies before writing.
        close(fds[1]);
        std::string number;
        const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
        while (g_get_monotonic_time() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) <= 0 || c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        if (number.empty()) {
            // A throwing constructor gets no destructor call, so the child is stopped here.
            stop();
            throw std::runtime_error("Xvfb did not start");
        }
        display_ = ":" + number;
        g_setenv("DISPLAY", display_.c_str(), TRUE);
        g_setenv("GDK_BACKEND", "x11", TRUE);
        g_unsetenv("WAYLAND_DISPLAY");
    }
    ~XvfbSession() { stop(); }
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    const std::string& display() const { return display_; }

private:
    // Sends SIGTERM, then polls up to 100 times 20 ms apart (about 2 s) before SIGKILL and a
    // blocking wait; pid_ becomes -1, so a second call does nothing.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            g_usleep(20000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace halvane
