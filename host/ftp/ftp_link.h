// One TCP connection of the FTP client, every wait bounded. A wait polls in short
// slices and runs a pass of the message loop between them, so the windows stay alive
// while a slow server answers; it gives up when the program is quitting.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvane {

// Any failure of the link or the protocol: the operation that met it fails.
class FtpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a wait does between its slices.
struct WaitHooks {
    std::function<void()> pump;
    std::function<bool()> quitting;
};

class FtpLink {
public:
    FtpLink() = default;
    explicit FtpLink(int fd) : fd_(fd) {}
    ~FtpLink();
    FtpLink(FtpLink&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FtpLink& operator=(FtpLink&& other) noexcept;

    // TCP to host:port, trying each address in turn within timeoutMs overall.
    static FtpLink connect(const std::string& host, const std::string& port, int32_t timeoutMs, const WaitHooks& hooks);
    static FtpLink connect(const sockaddr_storage& address, int32_t timeoutMs, const WaitHooks& hooks);
    // A socket listening on the local address of `beside` (any port), for an active data connection.
    static FtpLink listenBeside(const FtpLink& beside);
    // The first connection to this listening socket that comes from `peer`'s address.
    FtpLink accept(const sockaddr_storage& peer, int32_t timeoutMs, const WaitHooks& hooks) const;

    void sendAll(std::string_view bytes, int32_t timeoutMs, const WaitHooks& hooks);
    // Up to size bytes, at least one; 0 when the other side closed.
    size_t receive(char* to, size_t size, int32_t timeoutMs, const WaitHooks& hooks);
    // Ends our sending side, so the server sees the end of an upload.
    void shutdownSend();

    sockaddr_storage localAddress() const;
    sockaddr_storage peerAddress() const;
    bool isOpen() const { return fd_ >= 0; }
    void close();

private:
    // Until fd is ready for events or the time is up (FtpError).
    void waitFor(short events, int32_t timeoutMs, const WaitHooks& hooks, const char* what) const;
    int fd_ = -1;
};

// The port of an address, and whether two addresses are the same host.
uint16_t portOf(const sockaddr_storage& address);
bool sameHost(const sockaddr_storage& a, const sockaddr_storage& b);

}  // namespace halvane
