// A child process with pipes on its standard input and output, for process-level tests.
// It is stopped by its own PID (never by name) when the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tarnlink::test {

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid_ > 0; }
    void writeLine(const std::string& line);
    // Waits for an output line containing `needle`; returns it, or "" on time-out or exit.
    std::string waitForLine(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // Output lines read so far.
    const std::vector<std::string>& lines() const { return lines_; }
    // Closes standard input and waits for the exit status (-1 when killed after the grace time).
    int finish(std::chrono::milliseconds grace = std::chrono::seconds(3));

private:
    bool readMore(int timeoutMs);
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
    size_t scanned_ = 0;
};

}  // namespace tarnlink::test
