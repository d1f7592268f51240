// Debian's pyftpdlib as a real file server for tests: started with /usr/bin/python3 on a
// free loopback port over a fresh root folder holding Zelvo/ and Zelvo/Speech/, and
// stopped by its process id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace halvane::testing {

class PyFtpdServer {
public:
    // Throws std::runtime_error when the server does not come up within a few seconds.
    explicit PyFtpdServer(const std::filesystem::path& root);
    ~PyFtpdServer();
    PyFtpdServer(const PyFtpdServer&) = delete;
    PyFtpdServer& operator=(const PyFtpdServer&) = delete;

    uint16_t port() const { return port_; }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

}  // namespace halvane::testing
