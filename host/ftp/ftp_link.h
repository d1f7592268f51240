// One TCP connection of the FTP client, every wait bounded by a deadline (see
// ftp_wait.h for how a wait keeps the windows alive).
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/ftp/ftp_error.h"
#include "host/ftp/ftp_wait.h"

namespace halvane {

class FtpLink {
public:
    FtpLink() = default;
    explicit FtpLink(int fd) : fd_(fd) {}
    ~FtpLink();
    FtpLink(FtpLink&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FtpLink& operator=(FtpLink&& other) noexcept;

    // TCP to host:port, the name looked up and each address tried in turn, all by the deadline.
    static FtpLink connect(const std::string& host, const std::string& port, Deadline deadline, const WaitHooks& hooks);
    static FtpLink connect(const sockaddr_storage& address, Deadline deadline, const WaitHooks& hooks);
    // A socket listening on the local address of `beside` (any port), for an active data connection.
    static FtpLink listenBeside(const FtpLink& beside);
    // The first connection to this listening socket that comes from `peer`'s address,
    // or a closed link as soon as `watched` has something to read and none is waiting
    // (a closed `watched` is not watched).
    FtpLink accept(const sockaddr_storage& peer, const FtpLink& watched, Deadline deadline,
                   const WaitHooks& hooks) const;

    void sendAll(std::string_view bytes, Deadline deadline, const WaitHooks& hooks);
    // Up to size bytes, at least one; 0 when the other side closed.
    size_t receive(char* to, size_t size, Deadline deadline, const WaitHooks& hooks);
    // Ends our sending side, so the server sees the end of an upload.
    void shutdownSend();

    sockaddr_storage localAddress() const;
    sockaddr_storage peerAddress() const;
    bool isOpen() const { return fd_ >= 0; }
    void close();

private:
    // Until fd is ready for events or the deadline passes (FtpError).
    void waitFor(short events, Deadline deadline, const WaitHooks& hooks, const char* what) const;
    int fd_ = -1;
};

// The port of an address, and whether two addresses are the same host.
uint16_t portOf(const sockaddr_storage& address);
bool sameHost(const sockaddr_storage& a, const sockaddr_storage& b);

}  // namespace halvane
