/*
 * Runs a program as a child process whose standard input and output are pipes owned by this
 * object. Output is read in chunks and split into complete lines. Callers can write lines, wait
 * for a line containing a given text, or close input and wait for the exit status. The destructor
 * kills and reaps a child that is still running.
 */
#include "peerclient/testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace tarnlink::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    int toChild[2], fromChild[2];
    // On a pipe failure the constructor returns without forking, and the other members keep their
    // initial values.
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    // In the child, the pipe ends become stdin and stdout; O_CLOEXEC closes the original pipe
    // descriptors at exec.
    if (pid_ == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        for (const std::string& e : extraEnv) putenv(const_cast<char*>(e.c_str()));
        execv(args[0], args.data());
        // 127 is the exit status when exec fails.
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    // With SIGPIPE ignored, writing to a child that has exited fails with EPIPE instead of ending
    // this process.
    signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
}

void ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    if (in_ >= 0) (void)!write(in_, text.data(), text.size());
}

bool ChildProcess::readMore(int timeoutMs) {
    if (out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    // A zero or negative read closes and forgets the output pipe, so later reads return false at
    // once.
    if (n <= 0) {  // the child closed its output
        close(out_);
        out_ = -1;
        return false;
    }
    pending_.append(buffer, static_cast<size_t>(n));
    size_t nl;
    // Only complete lines are moved to lines_; a trailing partial line waits in pending_ for the
    // rest.
    while ((nl = pending_.find('\n')) != std::string::npos) {
        lines_.push_back(pending_.substr(0, nl));
        pending_.erase(0, nl + 1);
    }
    return true;
}

// The scan resumes at scanned_, so each line can match at most one call, and lines skipped on the
// way are never rescanned. An empty string means timeout, or output closed with no matching line.
std::string ChildProcess::waitForLine(const std::string& needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (; scanned_ < lines_.size(); ++scanned_) {
            if (lines_[scanned_].find(needle) != std::string::npos) return lines_[scanned_++];
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_ < 0) return "";
        readMore(static_cast<int>(left.count()));
    }
}

int ChildProcess::finish(std::chrono::milliseconds grace) {
    // Closing stdin gives the child end-of-file before waiting for it to exit.
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (pid_ > 0) {
        while (readMore(0)) {
        }
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A child ended by a signal reports -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // When the grace period runs out the child is left running, and the destructor kills it.
    return -1;
}

}  // namespace tarnlink::test
