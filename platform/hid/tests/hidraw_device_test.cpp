// The hidraw device's own read thread and writes, run against the far end of a socket
// pair that stands in for the kernel's node: one message a report, both ways.
#include "platform/hid/hidraw_device.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/eventloop/glib_event_loop.h"

namespace platform::hid {
namespace {

using Bytes = std::vector<uint8_t>;

std::set<pid_t> threadIds() {
    std::set<pid_t> ids;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        if (entry->d_name[0] != '.') ids.insert(static_cast<pid_t>(std::stoi(entry->d_name)));
    }
    if (dir) closedir(dir);
    return ids;
}

std::atomic<int> signalsCaught{0};
void countSignal(int) { ++signalsCaught; }

class HidrawDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        peer_ = pair[1];
        // A report longer than the device end's send buffer is refused (EMSGSIZE), as
        // writes to a device that is gone or stalls are.
        const int small = 4096;
        ASSERT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        const std::set<pid_t> before = threadIds();
        device_ = std::make_unique<HidrawDevice>(loop_, pair[0], ReportLayout{20, false}, [this] { ++released_; });
        for (pid_t id : threadIds())
            if (!before.count(id)) reader_ = id;
        device_->setHandlers([this](std::span<const uint8_t> data) { inputs_.emplace_back(data.begin(), data.end()); },
                             [this] { ++unplugs_; });
    }
    void TearDown() override {
        device_.reset();
        if (peer_ >= 0) ::close(peer_);
    }
    // Bounded generously: the machine may be loaded, and a pass ends as soon as it holds.
    bool waitFor(const std::function<bool()>& done) {
        const int64_t deadline = loop_.now() + 20000;
        loop_.waitPumping([&] { return done() || loop_.now() >= deadline; }, 5);
        return done();
    }
    void sendReport(const Bytes& report) { ASSERT_EQ(::send(peer_, report.data(), report.size(), 0), ssize_t(report.size())); }

    GlibEventLoop loop_;
    int peer_ = -1;
    pid_t reader_ = 0;
    std::unique_ptr<HidrawDevice> device_;
    std::vector<Bytes> inputs_;
    int unplugs_ = 0;
    std::atomic<int> released_{0};
};

TEST_F(HidrawDeviceTest, WritesThatFailWhileReportsArriveLoseNoReportAndCorruptNothing) {
    const Bytes refused(64 * 1024, 0x55);
    const Bytes taken{0x00, 0xB4, 0x00};

    constexpr int kReports = 3000;
    std::atomic<int> takenSeen{0};
    std::thread feeder([&] {
        for (int i = 0; i < kReports; ++i) {
            Bytes report(32, 0);
            report[0] = 0xA0;
            report[1] = static_cast<uint8_t>(i);
            report[2] = static_cast<uint8_t>(i >> 8);
            if (::send(peer_, report.data(), report.size(), 0) != ssize_t(report.size())) return;
        }
    });
    // The peer takes what the host writes, so good writes never block.
    std::atomic<bool> draining{true};
    std::thread drain([&] {
        uint8_t buffer[64];
        pollfd p{peer_, POLLIN, 0};
        while (draining) {
            if (::poll(&p, 1, 10) > 0 && ::recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++takenSeen;
        }
    });

    int refusedCount = 0, takenCount = 0, rounds = 0;
    const int64_t deadline = loop_.now() + 20000;
    while (inputs_.size() < kReports && loop_.now() < deadline) {
        refusedCount += device_->write(refused) ? 0 : 1;
        if (++rounds % 8 == 0) takenCount += device_->write(taken) ? 1 : 0;
        loop_.pumpOnce();
    }
    feeder.join();
    EXPECT_TRUE(waitFor([&] { return takenSeen.load() == takenCount; }));
    draining = false;
    drain.join();

    ASSERT_EQ(inputs_.size(), size_t(kReports));
    for (int i = 0; i < kReports; ++i) {
        ASSERT_EQ(inputs_[i].size(), 32u);
        ASSERT_EQ(inputs_[i][1] | inputs_[i][2] << 8, i & 0xFFFF) << "report " << i;
    }
    EXPECT_EQ(refusedCount, rounds);
    EXPECT_EQ(takenCount, rounds / 8);
    EXPECT_EQ(unplugs_, 0);
    EXPECT_EQ(released_, 0);
}

TEST_F(HidrawDeviceTest, ASignalOnlyInterruptsTheWaitAndAFailedReadLosesTheDeviceOnce) {
    ASSERT_NE(reader_, 0);
    struct sigaction action {};
    action.sa_handler = countSignal;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    for (int i = 1; i <= 20; ++i) {
        ASSERT_EQ(syscall(SYS_tgkill, getpid(), reader_, SIGUSR1), 0);
        ASSERT_TRUE(waitFor([&] { return signalsCaught.load() >= i; }));
    }
    sendReport({0x52});
    ASSERT_TRUE(waitFor([&] { return !inputs_.empty(); }));
    EXPECT_EQ(inputs_[0], Bytes{0x52});
    EXPECT_EQ(unplugs_, 0);
    EXPECT_EQ(released_, 0);
    EXPECT_TRUE(device_->write(Bytes{0x00, 0xB4, 0x00}));
    sigaction(SIGUSR1, &previous, nullptr);

    // The far end goes: the read ends, the node is given back and the unplug arrives once.
    ::close(peer_);
    peer_ = -1;
    ASSERT_TRUE(waitFor([&] { return unplugs_ == 1; }));
    EXPECT_EQ(released_, 1);
    EXPECT_FALSE(device_->write(Bytes{0x00, 0xB4, 0x00}));
    device_.reset();
    EXPECT_EQ(released_, 1);
}

}  // namespace
}  // namespace platform::hid
