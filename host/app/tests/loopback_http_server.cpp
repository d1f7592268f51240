/*
 * Runs python3's http.server as a child process that serves one folder on a loopback address, at a
 * port the kernel reported free just before. The child's stdout and stderr go to a log file beside
 * the folder. The constructor polls with TCP connects until the server answers, the child exits,
 * or ten seconds pass. On any failure why_ holds the reason and pid_ stays -1, so running() is
 * false. The destructor sends SIGTERM, reaps the child and deletes the log.
 */
#include "host/app/tests/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace halvane::testing {

namespace {

// The port is put in network byte order, and inet_pton parses the dotted text into sin_addr.
sockaddr_in addressOf(const std::string& address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

// A port the kernel has just handed out as free on that address.
int freePort(const std::string& address) {
    // Binding to port 0 makes the kernel choose a free port, and getsockname reads which one it
    // chose. The socket is closed before returning so the server can bind that port. Any failed
    // step returns 0, which the constructor reports as no free port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a = addressOf(address, 0);
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
}

// True once a TCP connect succeeds, meaning something is listening on address:port; the
// constructor polls this to learn that the server is up.
bool accepts(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a = addressOf(address, port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(const std::string& address, const std::filesystem::path& folder)
    : address_(address), logFile_(folder.parent_path() / (folder.filename().string() + "-http.log")) {
    const std::string python = "/usr/bin/python3";
    if (::access(python.c_str(), X_OK) != 0) {
        why_ = "python3 is not installed";
        return;
    }
    port_ = freePort(address);
    if (port_ == 0) {
        why_ = "no free port on " + address;
        return;
    }
    // "-u" makes Python write its output unbuffered, so log() can read request lines while the
    // server is still running.
    std::vector<std::string> args = {python, "-u", "-m", "http.server", std::to_string(port_),
                                     "--bind", address, "--directory", folder.string()};
    // The argv pointers point into the strings in args, so args must stay alive until execv; it is
    // built before fork for that reason.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        why_ = "fork failed";
        return;
    }
    // In the child, the log replaces stdout and stderr. If execv returns, _exit(127) ends the
    // child without running the parent's exit handlers.
    if (pid == 0) {
        const int log = ::open(logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    pid_ = pid;
    // Polls every 20 ms for at most 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts(address_, port_)) return;
        // With WNOHANG, waitpid returns the pid only if the child has already exited; it is then
        // reaped, and its output from the log becomes part of why_.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            why_ = "the web server ended at start: " + log();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After a timeout the child is killed and reaped so it leaves no zombie, and pid_ is reset so
    // running() is false.
    why_ = "the web server did not answer";
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Only a live child is signalled. The error_code overload of remove keeps a missing log from
// throwing in the destructor.
LoopbackHttpServer::~LoopbackHttpServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove(logFile_, ec);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
}

std::string LoopbackHttpServer::log() const {
    std::ifstream in(logFile_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace halvane::testing
