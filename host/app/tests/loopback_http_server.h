// A static web server on a loopback address for desktop tests: python3's http.server
// serving one folder, started by the test and stopped by its process id. It logs every
// request, so a test sees what a page asked for.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace halvane::testing {

class LoopbackHttpServer {
public:
    // address: an IPv4 loopback address (127.0.0.0/8). Check running() afterwards.
    LoopbackHttpServer(const std::string& address, const std::filesystem::path& folder);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& why() const { return why_; }
    // "http://address:port" + path.
    std::string url(const std::string& path) const;
    // The request lines logged so far.
    std::string log() const;

private:
    pid_t pid_ = -1;
    std::string address_;
    int port_ = 0;
    std::filesystem::path logFile_;
    std::string why_;
};

}  // namespace halvane::testing
