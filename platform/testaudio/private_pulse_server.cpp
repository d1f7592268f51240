/*
 * Starts a pulseaudio child with its own runtime and home folders and no default configuration,
 * waits until its native socket accepts a connection, and then sets PULSE_SERVER in this process.
 * Any failure leaves pid_ at -1 and a reason in why_. The destructor clears PULSE_SERVER, asks the
 * child to stop with SIGTERM, and uses SIGKILL if it has not exited within about two seconds.
 */
#include "platform/testaudio/private_pulse_server.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace platform::testing {

namespace {

// Probes whether a server is listening by trying a connection and closing it at once. The copy
// leaves the last byte of sun_path as the zero from initialisation, so the path stays terminated.
bool socketAccepts(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

PrivatePulseServer::PrivatePulseServer(const std::string& folder, const std::vector<std::string>& modules) {
    const std::string binary = "/usr/bin/pulseaudio";
    // Without the binary nothing starts: pid_ stays -1 and started() is false.
    if (::access(binary.c_str(), X_OK) != 0) {
        why_ = "pulseaudio is not installed";
        return;
    }
    const std::string runtime = folder + "/run";
    const std::string home = folder + "/home";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(home);
    ::chmod(runtime.c_str(), 0700);
    socket_ = folder + "/native";
    const std::string logFile = folder + "/pulseaudio.log";

    // Root may run a per-user server when it says so (--system=no) and loads no
    // default configuration (-n): only the modules named here.
    std::vector<std::string> args = {binary,         "--daemonize=no", "--exit-idle-time=-1",  "-n",
                                     "--use-pid-file=no", "--system=no", "--log-target=stderr"};
    for (const std::string& module : modules) args.push_back("--load=" + module);
    args.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_);
    // argv points into args, which outlives the fork and the exec.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        why_ = "fork failed";
        return;
    }
    // In the child, the environment is pointed at the private folders, and the outer PULSE_SERVER
    // and session bus are removed so this server does not reach them.
    if (pid == 0) {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // If the log file cannot be opened, the child keeps the parent's stdout and stderr.
        if (FILE* log = std::fopen(logFile.c_str(), "w")) {
            ::dup2(fileno(log), 1);
            ::dup2(fileno(log), 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 s. If the child exits early or the deadline passes, it is
    // killed and reaped, and pid_ goes back to -1.
    while (!socketAccepts(socket_)) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
            why_ = "pulseaudio did not start (see " + logFile + ")";
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
}

PrivatePulseServer::~PrivatePulseServer() {
    // Nothing was started, so there is nothing to stop.
    if (pid_ <= 0) return;
    ::unsetenv("PULSE_SERVER");
    ::kill(pid_, SIGTERM);
    // 100 checks 20 ms apart give the server about two seconds to exit after SIGTERM before it is
    // killed.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace platform::testing
