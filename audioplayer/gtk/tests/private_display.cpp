/*
 * Starts Xvfb as a child process, reads the display number it announces through a pipe, and points
 * this process's DISPLAY at it, forcing GDK onto X11; the destructor stops the child. A failure at
 * any step leaves pid_ at -1, so started() reports false and the destructor does nothing.
 */
#include "audioplayer/gtk/tests/private_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace audioplayer::testing {

PrivateDisplay::PrivateDisplay() {
  int fds[2];
  if (::pipe(fds) != 0) return;
  const pid_t pid = ::fork();
  if (pid < 0) return;
  // In the child the pipe's write end becomes descriptor 3, the one -displayfd 3 names; 127 is the
  // exit status if exec fails.
  if (pid == 0) {
    ::dup2(fds[1], 3);
    ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
            "640x480x24", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  pid_ = pid;
  // Xvfb writes the display number it chose, then a newline, once it is ready.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // Each poll waits at most 200 ms so the 20-second deadline is rechecked; end of file, a read
    // error or the newline ends the number.
    if (::poll(&p, 1, 200) <= 0) continue;
    char c;
    if (::read(fds[0], &c, 1) <= 0 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  // No number means Xvfb gave none in time, so the child is killed and reaped and the object stays
  // unstarted.
  if (number.empty()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return;
  }
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::unsetenv("WAYLAND_DISPLAY");
}

PrivateDisplay::~PrivateDisplay() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace audioplayer::testing
