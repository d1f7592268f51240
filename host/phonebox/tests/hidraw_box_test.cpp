// The box link through the real HID path: the hidraw backend (hidapi's enumeration, the
// node's own descriptor), the kernel's hidraw node and sysfs descriptor, with the bridge and box simulated as a virtual HID device
// (uhid). Kernels without /dev/uhid skip it.
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/phonebox/telephone_box.h"
#include "host/phonebox/tests/recording_phone_page.h"
#include "platform/eventloop/glib_event_loop.h"
#include "platform/hid/hidraw_system.h"
#include "platform/ui/doubles/recording_status_text.h"

namespace halvane {
namespace {

// A vendor device: 32 bytes in, 19 bytes out, no report ids.
constexpr uint8_t kDescriptor[] = {0x06, 0xA0, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF,
                                   0x00, 0x75, 0x08, 0x95, 0x20, 0x81, 0x02, 0x09, 0x03, 0x15, 0x00, 0x26, 0xFF,
                                   0x00, 0x75, 0x08, 0x95, 0x13, 0x91, 0x02, 0xC0};

// The bridge on uhid: ready for every request to send, "sent" for every data report, and
// the box's status frame for every query frame it carries.
class UhidBridge {
public:
    // Creates the virtual device with the box's vendor and product ids, so HID enumeration finds
    // it as the box. It then starts the thread that answers the host's writes.
    explicit UhidBridge(int fd) : fd_(fd) {
        uhid_event ev{};
        ev.type = UHID_CREATE2;
        std::strcpy(reinterpret_cast<char*>(ev.u.create2.name), "Simulated telephone box");
        std::memcpy(ev.u.create2.rd_data, kDescriptor, sizeof kDescriptor);
        ev.u.create2.rd_size = sizeof kDescriptor;
        ev.u.create2.bus = BUS_USB;
        ev.u.create2.vendor = BoxLink::kVendorId;
        ev.u.create2.product = BoxLink::kProductId;
        // The create event must be written whole. A short or failed write leaves created_ false,
        // and the test stops on that.
        created_ = ::write(fd_, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
        thread_ = std::thread([this] { serve(); });
    }
    // Stops and joins the serve thread before destroying the device, so the thread is not reading
    // uhid events while the device goes away. Closing the descriptor comes last.
    ~UhidBridge() {
        stop_ = true;
        thread_.join();
        destroy();
        ::close(fd_);
    }
    bool created() const { return created_; }
    void destroy() {
        // exchange lets destroy run only once: the test calls it to unplug the box, and the
        // destructor calls it again.
        if (destroyed_.exchange(true)) return;
        uhid_event ev{};
        ev.type = UHID_DESTROY;
        (void)!::write(fd_, &ev, sizeof ev);
    }
    // Returns a copy taken under the lock, because the serve thread keeps appending.
    std::vector<std::vector<uint8_t>> commands() {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }

private:
    void input(std::vector<uint8_t> data) {
        // Pads every input report to 32 bytes, the input size in the descriptor, which declares no
        // report ids.
        data.resize(32, 0);
        uhid_event ev{};
        ev.type = UHID_INPUT2;
        ev.u.input2.size = static_cast<uint16_t>(data.size());
        std::memcpy(ev.u.input2.data, data.data(), data.size());
        (void)!::write(fd_, &ev, sizeof ev);
    }
    // Polls with a 50 ms timeout, so stop_ is checked again at least that often. Only output
    // events (host writes) are handled. Each one is logged, then answered: B4 with 52, and each A0
    // data report with A2.
    void serve() {
        pollfd p{fd_, POLLIN, 0};
        while (!stop_) {
            if (::poll(&p, 1, 50) <= 0) continue;
            uhid_event ev{};
            if (::read(fd_, &ev, sizeof ev) <= 0) continue;
            if (ev.type != UHID_OUTPUT) continue;
            std::vector<uint8_t> report(ev.u.output.data, ev.u.output.data + ev.u.output.size);
            // The report id 0 may or may not reach the device.
            if (!report.empty() && report[0] == 0) report.erase(report.begin());
            if (report.empty()) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                commands_.push_back(report);
            }
            if (report[0] == 0xB4) input({0x52});
            // In a data report, byte 1 is a length, bytes 2-3 are FE FE and byte 4 is the frame
            // code. A carried 0x80 query gets the A2 answer plus a status frame whose model byte
            // is 0x20.
            if (report[0] == 0xA0 && report.size() >= 5 && report[2] == 0xFE && report[4] == 0x80) {
                input({0xA2});
                input({0xA0, 11, 0xFE, 0xFE, 0x80, 0, 0, 0, 0, 0, 0x20, 0xFF, 0xFF});
            } else if (report[0] == 0xA0) {
                input({0xA2});
            }
        }
    }

    int fd_;
    bool created_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> destroyed_{false};
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> commands_;
    std::thread thread_;
};

// Skips without /dev/uhid. It then waits for the node to enumerate, starts the box and waits for
// it to connect. After that it sends a query and expects model byte 0x20 to read back as "E8".
// Finally it destroys the device and expects both the attach and connect states to clear.
TEST(HidrawBox, TheLinkFindsSetsUpQueriesAndLosesAVirtualBox) {
    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/uhid on this kernel: the real HID path is not tested here";
    UhidBridge bridge(fd);
    ASSERT_TRUE(bridge.created());

    platform::GlibEventLoop loop;
    // Pumps the loop in 10 ms steps until done holds or ms pass. It returns done() checked once
    // more, so a timeout gives false.
    auto waitFor = [&](const std::function<bool()>& done, int64_t ms) {
        const int64_t deadline = loop.now() + ms;
        loop.waitPumping([&] { return done() || loop.now() >= deadline; }, 10);
        return done();
    };
    platform::hid::HidrawSystem hid(loop);
    // The kernel makes the hidraw node a moment after the device.
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& d : hid.enumerate())
                if (d.vendorId == BoxLink::kVendorId && d.productId == BoxLink::kProductId) return true;
            return false;
        },
        5000));

    platform::ui::RecordingStatusText status;
    testing::RecordingPhonePage page;
    TelephoneBox box(loop, hid, status, page, [] { return BoxDateTime{2026, 12, 13, 9, 30}; });
    box.Start();
    ASSERT_TRUE(box.BoxAttached());
    // BoxConnected needs the ready exchange answered by the serve thread, not just the node being
    // opened.
    ASSERT_TRUE(waitFor([&] { return box.State().BoxConnected; }, 2000));
    EXPECT_EQ(status.current(), "设备已经连接");
    box.Commands().QueryBox();
    EXPECT_TRUE(waitFor([&] { return box.State().PhoneTypeName == "E8"; }, 3000));
    std::vector<std::vector<uint8_t>> sent = bridge.commands();
    // The first write recorded is checked byte for byte against the expected opening command.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].begin(), sent[0].begin() + 5), (std::vector<uint8_t>{0xB0, 0x03, 0x00, 0x02, 0x70}));

    // Removing the uhid device removes the hidraw node, and the box must see that as an unplug.
    bridge.destroy();
    EXPECT_TRUE(waitFor([&] { return !box.BoxAttached() && !box.State().BoxConnected; }, 3000));
    EXPECT_EQ(status.current(), "设备拨出");
}

}  // namespace
}  // namespace halvane
