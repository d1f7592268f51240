/*
 * Runs a private pulseaudio daemon for one test. The constructor checks that the binary exists,
 * makes run and home folders under the given folder, and starts the daemon with a null sink and a
 * unix socket that takes anonymous clients. It then polls for up to 10 s until the socket accepts,
 * and sets PULSE_SERVER so clients in this process reach it. On failure it puts the reason in why_
 * and leaves pid_ at -1. The destructor undoes PULSE_SERVER, asks the daemon to stop, and kills it
 * if it has not exited after about 2 s.
 */
#include "platform/player/tests/pulse_server.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace player::testing {

namespace {

// True only when a connect to the socket path succeeds; the probe socket is closed either way.
bool socketAccepts(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path starts zeroed and at most its size minus one bytes are copied, so the last byte stays
  // a terminator.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

PulseServer::PulseServer(const std::string& folder) {
  const std::string pulseBinary = "/usr/bin/pulseaudio";
  // A missing binary is reported through why_ rather than thrown, so a test can skip on it.
  if (::access(pulseBinary.c_str(), X_OK) != 0) {
    why_ = "pulseaudio is not installed";
    return;
  }
  const std::string runtime = folder + "/run";
  const std::string home = folder + "/home";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(home);
  ::chmod(runtime.c_str(), 0700);
  const std::string socket = runtime + "/native";
  const std::string logFile = folder + "/pulseaudio.log";

  // --daemonize=no keeps the daemon as the forked child this code waits on, and
  // --exit-idle-time=-1 keeps it from quitting while no client is connected.
  std::vector<std::string> args = {
      pulseBinary, "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
      "--system=no", "--log-target=stderr",
      std::string("--load=module-null-sink sink_name=") + kSinkName +
          " sink_properties=device.description=" + kSinkDescription,
      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket};
  // argv points into the strings of args, so args has to outlive the execv below.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    why_ = "fork failed";
    return;
  }
  // In the child, the environment points the daemon at the private folders and drops the outer
  // server and session bus settings.
  if (pid == 0) {
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Output goes to the log file; if it cannot be opened, the child keeps the parent's streams.
    if (FILE* log = std::fopen(logFile.c_str(), "w")) {
      ::dup2(fileno(log), 1);
      ::dup2(fileno(log), 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  // Polls every 50 ms until the deadline, the socket answers, or the daemon dies.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (socketAccepts(socket)) {
      ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
      return;
    }
    int status = 0;
    // WNOHANG reaps a daemon that died at start without blocking, and pid_ is cleared so the
    // destructor does nothing.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      why_ = "pulseaudio exited at start (see " + logFile + ")";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // On timeout the daemon is killed and reaped, so nothing is left running.
  why_ = "pulseaudio did not open its socket";
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

PulseServer::~PulseServer() {
  if (pid_ <= 0) return;
  ::unsetenv("PULSE_SERVER");
  ::kill(pid_, SIGTERM);
  // 100 polls of 20 ms give the daemon about 2 s to exit after SIGTERM before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace player::testing
