/*
 * Starts the Python FTP server script as a child process, learns the port it chose from the first
 * line it prints, and stops it in the destructor. The constructor creates Zelvo/Speech under the
 * root, forks, points the child's stdout at a pipe and runs python3 with port 0. The parent then
 * reads until a newline arrives or ten seconds pass. A first line that does not start with "PORT "
 * stops the child and throws.
 */
#include "host/ftp/tests/pyftpd_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#ifndef HALVANE_FTPD_SCRIPT
#error "HALVANE_FTPD_SCRIPT names the server script"
#endif

namespace halvane::testing {

namespace {

// Asks for a clean exit with SIGTERM and checks up to 100 times, 20 ms apart, so about 2 s in all.
// A child still running after that is killed and reaped, so no zombie is left.
void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

PyFtpdServer::PyFtpdServer(const std::filesystem::path& root) : root_(root) {
    std::filesystem::create_directories(root_ / "Zelvo" / "Speech");
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the started program. The child's stdout, made by dup2,
    // does not carry the flag, so it survives the exec.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const std::string rootText = root_.string();
        ::execl("/usr/bin/python3", "python3", HALVANE_FTPD_SCRIPT, "--root", rootText.c_str(), "--port", "0",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reading stops at the first newline, at end of file (n <= 0, for example when the script
    // exited), or at the deadline. The 100 ms poll lets the deadline be checked often.
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char chunk[256];
        ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (text.rfind("PORT ", 0) != 0) {
        stop(pid_);
        throw std::runtime_error("the FTP server did not start: " + text);
    }
    // For "PORT 40123\n", substr(5) is "40123\n" and stoi gives 40123.
    port_ = static_cast<uint16_t>(std::stoi(text.substr(5)));
}

PyFtpdServer::~PyFtpdServer() {
    if (pid_ > 0) stop(pid_);
}

}  // namespace halvane::testing
