#include "platform/hid/hidraw_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform::hid {

namespace {

constexpr size_t kMaxInputReport = 256;

}  // namespace

HidrawDevice::HidrawDevice(EventLoop& loop, int fd, ReportLayout layout, std::function<void()> release)
    : loop_(loop), fd_(fd), stopFd_(eventfd(0, EFD_CLOEXEC)), layout_(layout), release_(std::move(release)) {
    if (stopFd_ < 0) {
        // Without a way to stop it no read thread may start; the device stays silent.
        lost();
        return;
    }
    reader_ = std::thread([this] { readLoop(); });
}

HidrawDevice::~HidrawDevice() {
    if (reader_.joinable()) {
        const uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        reader_.join();
    }
    if (stopFd_ >= 0) ::close(stopFd_);
    ::close(fd_);
    releaseOnce();
}

bool HidrawDevice::write(std::span<const uint8_t> report) {
    if (gone_) return false;
    ssize_t n;
    do {
        n = ::write(fd_, report.data(), report.size());
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(report.size());
}

void HidrawDevice::setHandlers(InputHandler onInput, UnplugHandler onUnplug) {
    handlers_->onInput = std::move(onInput);
    handlers_->onUnplug = std::move(onUnplug);
}

// Never waits for the loop: reports queue up there in order while it is busy, so the
// kernel's small report queue cannot overflow behind a blocked user-interface thread.
// A signal only interrupts a wait; a read that fails or ends means the device is lost.
void HidrawDevice::readLoop() {
    std::weak_ptr<Handlers> weak = handlers_;
    uint8_t buffer[kMaxInputReport];
    const size_t skip = layout_.numberedReports ? 1 : 0;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    while (true) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            lost();
            return;
        }
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            lost();
            return;
        }
        if (static_cast<size_t>(n) <= skip) continue;
        std::vector<uint8_t> data(buffer + skip, buffer + n);
        loop_.post([weak, data = std::move(data)] {
            auto handlers = weak.lock();
            if (handlers && handlers->onInput) handlers->onInput(data);
        });
    }
}

void HidrawDevice::lost() {
    gone_ = true;
    // The same node may come back, or still be there, for the next scan to open.
    releaseOnce();
    std::weak_ptr<Handlers> weak = handlers_;
    loop_.post([weak] {
        auto handlers = weak.lock();
        if (!handlers || !handlers->onUnplug) return;
        UnplugHandler onUnplug = handlers->onUnplug;
        onUnplug();
    });
}

void HidrawDevice::releaseOnce() {
    if (released_.exchange(true)) return;
    if (release_) release_();
}

}  // namespace platform::hid
