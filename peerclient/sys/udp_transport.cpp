/*
 * Implements the datagram socket interface over a real IPv4 UDP socket paired with a nonblocking
 * eventfd. receive first tries a nonblocking read, then polls both descriptors, so wake() from
 * another thread can end a blocked wait. open binds the socket and learns the port actually bound
 * before building the socket object, which owns and closes both descriptors.
 */
#include "peerclient/sys/udp_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tarnlink {
namespace {

// Owns both descriptors from construction; port_ is the bound port in host order, fixed at open.
class UdpSocket final : public DatagramSocket {
public:
    UdpSocket(int fd, int wakeFd, uint16_t port) : fd_(fd), wakeFd_(wakeFd), port_(port) {}
    ~UdpSocket() override {
        ::close(fd_);
        ::close(wakeFd_);
    }

    bool sendTo(Endpoint to, const uint8_t* data, size_t size) override {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = to.ip;
        addr.sin_port = htons(to.port);
        return ::sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
               static_cast<ssize_t>(size);
    }

    // Ordering: a queued datagram is returned first, then a pending wake, then whatever poll
    // reported. With timeoutMs -1, poll waits until one descriptor is ready.
    Received receive(uint8_t* buffer, size_t capacity, int timeoutMs) override {
        // A waiting datagram is taken at once: one system call per datagram under load.
        if (Received ready = take(buffer, capacity); ready.status == Received::kDatagram) return ready;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int n;
        do {
            n = ::poll(fds, 2, timeoutMs);
        } while (n < 0 && errno == EINTR);
        Received r;
        if (n < 0) {
            r.status = Received::kError;
            return r;
        }
        // The wake is checked before the socket, so when both are ready the call returns kWoken
        // and the datagram stays queued for the next call. Reading the eventfd resets its counter,
        // so several wake() calls made before this read end only one receive.
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            (void)!::read(wakeFd_, &count, sizeof count);
            r.status = Received::kWoken;
            return r;
        }
        // Neither descriptor ready means the timeout expired; r still holds its default kTimeout.
        if (!(fds[0].revents & (POLLIN | POLLERR))) return r;
        r = take(buffer, capacity);
        // poll reported the socket readable or in error, yet nothing could be taken, so this is
        // reported as kError rather than as a timeout.
        if (r.status != Received::kDatagram) r.status = Received::kError;
        return r;
    }

    // One datagram if one is waiting (kTimeout when none is).
    Received take(uint8_t* buffer, size_t capacity) {
        Received r;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t got =
            ::recvfrom(fd_, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got < 0) {
            // EAGAIN or EWOULDBLOCK only means the queue is empty; any other failure is an error.
            r.status = (errno == EAGAIN || errno == EWOULDBLOCK) ? Received::kTimeout : Received::kError;
            return r;
        }
        r.status = Received::kDatagram;
        r.size = static_cast<size_t>(got);
        r.from = {from.sin_addr.s_addr, ntohs(from.sin_port)};
        return r;
    }

    void wake() override {
        const uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }

    uint16_t localPort() const override { return port_; }

    void setBuffers(int bytes) override {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }

private:
    int fd_;
    int wakeFd_;
    uint16_t port_;
};

}  // namespace

std::shared_ptr<DatagramSocket> UdpTransport::open(uint32_t ip, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = ip;
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    // getsockname reports the port the kernel chose when port 0 asked for an ephemeral one.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The eventfd is nonblocking, so neither the read in receive nor the write in wake can stall.
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<UdpSocket>(fd, wakeFd, ntohs(addr.sin_port));
}

}  // namespace tarnlink
