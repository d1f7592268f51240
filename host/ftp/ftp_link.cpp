/*
 * Wraps one non-blocking TCP socket that FtpLink owns and closes on destruction or move
 * assignment. Connecting, accepting, sending and receiving each try the call first and, when it
 * would block, wait through WaitReady with the caller's deadline and hooks, so the event loop
 * keeps running and a late peer becomes an FtpError. Connecting to a host tries each looked-up
 * address in turn. listenBeside and accept serve a data connection on the control link's local
 * address, taking connections only from the given peer's host.
 */
#include "host/ftp/ftp_link.h"

#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/ftp/host_lookup.h"

namespace halvane {

namespace {

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Only AF_INET6 gets the longer length; any other family is measured as IPv4.
socklen_t lengthOf(const sockaddr_storage& a) {
    return a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

int newSocket(int family) {
    // Because the socket is non-blocking, every later call must handle EAGAIN or EINPROGRESS and
    // wait.
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw FtpError(errnoText("socket"));
    return fd;
}

}  // namespace

FtpLink::~FtpLink() { close(); }

// The self-check keeps it from closing the descriptor it is about to take; other is left at -1, so
// its destructor closes nothing.
FtpLink& FtpLink::operator=(FtpLink&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// Setting -1 makes a second close do nothing.
void FtpLink::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void FtpLink::waitFor(short events, Deadline deadline, const WaitHooks& hooks, const char* what) const {
    pollfd p{fd_, events, 0};
    if (!WaitReady({&p, 1}, deadline, hooks)) throw FtpError(std::string("no answer in time: ") + what);
}

FtpLink FtpLink::connect(const sockaddr_storage& address, Deadline deadline, const WaitHooks& hooks) {
    FtpLink link(newSocket(address.ss_family));
    // A non-blocking connect usually reports EINPROGRESS; writability only means it finished, and
    // SO_ERROR tells whether it succeeded, ECONNREFUSED for example.
    if (::connect(link.fd_, reinterpret_cast<const sockaddr*>(&address), lengthOf(address)) != 0) {
        if (errno != EINPROGRESS) throw FtpError(errnoText("connect"));
        link.waitFor(POLLOUT, deadline, hooks, "connect");
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(link.fd_, SOL_SOCKET, SO_ERROR, &error, &len);
        if (error != 0) throw FtpError(std::string("connect: ") + std::strerror(error));
    }
    return link;
}

FtpLink FtpLink::connect(const std::string& host, const std::string& port, Deadline deadline,
                         const WaitHooks& hooks) {
    if (host.empty()) throw FtpError("no file server is configured");
    std::string lastError = "no address";
    // Every address shares the one deadline; the error of the last failed address goes into the
    // final message, and an empty lookup reports "no address".
    for (const sockaddr_storage& address : LookUpHost(host, port, deadline, hooks)) {
        try {
            return connect(address, deadline, hooks);
        } catch (const FtpError& e) {
            lastError = e.what();
        }
    }
    throw FtpError("cannot reach " + host + ": " + lastError);
}

FtpLink FtpLink::listenBeside(const FtpLink& beside) {
    // Port 0 lets the kernel pick a free port on the same local address as the control link; the
    // backlog of 1 fits the single data connection expected.
    sockaddr_storage address = beside.localAddress();
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = 0;
    else
        reinterpret_cast<sockaddr_in&>(address).sin_port = 0;
    FtpLink link(newSocket(address.ss_family));
    if (::bind(link.fd_, reinterpret_cast<const sockaddr*>(&address), lengthOf(address)) != 0 ||
        ::listen(link.fd_, 1) != 0)
        throw FtpError(errnoText("listen"));
    return link;
}

FtpLink FtpLink::accept(const sockaddr_storage& peer, const FtpLink& watched, Deadline deadline,
                        const WaitHooks& hooks) const {
    for (;;) {
        // The control link is watched as well: if it turns readable with no pending connection, a
        // server reply came first and an empty link is returned for the caller to read it.
        pollfd fds[2] = {{fd_, POLLIN, 0}, {watched.fd_, POLLIN, 0}};
        if (!WaitReady(fds, deadline, hooks)) throw FtpError("the server opened no data connection in time");
        if (!(fds[0].revents & POLLIN)) return FtpLink();
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors are transient, so waiting goes on.
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
            throw FtpError(errnoText("accept"));
        }
        // A connection from any other host is closed by data's destructor and the loop keeps
        // waiting.
        FtpLink data(fd);
        // Data from anyone but the server would be taken as the file.
        if (sameHost(from, peer)) return data;
    }
}

void FtpLink::sendAll(std::string_view bytes, Deadline deadline, const WaitHooks& hooks) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL keeps a peer-closed socket from raising SIGPIPE; the failure shows as EPIPE
        // and becomes an FtpError.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) throw FtpError(errnoText("send"));
        waitFor(POLLOUT, deadline, hooks, "send");
    }
}

size_t FtpLink::receive(char* to, size_t size, Deadline deadline, const WaitHooks& hooks) {
    for (;;) {
        ssize_t n = ::recv(fd_, to, size, 0);
        // A result of 0 means the peer closed its side, which the caller takes as end of data.
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN) throw FtpError(errnoText("receive"));
        waitFor(POLLIN, deadline, hooks, "receive");
    }
}

// Half-close: the peer sees end of data while this side can still read its answer.
void FtpLink::shutdownSend() { ::shutdown(fd_, SHUT_WR); }

sockaddr_storage FtpLink::localAddress() const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) throw FtpError(errnoText("getsockname"));
    return a;
}

sockaddr_storage FtpLink::peerAddress() const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) throw FtpError(errnoText("getpeername"));
    return a;
}

uint16_t portOf(const sockaddr_storage& a) {
    return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(a).sin6_port
                                         : reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

// Ports are ignored; addresses of different families never match, so an IPv4 address and its IPv6
// form count as different hosts.
bool sameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
}

}  // namespace halvane
