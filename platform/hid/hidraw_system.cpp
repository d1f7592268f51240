/*
 * Lists HID nodes through hidapi and checks them out as HidrawDevice objects, with a libudev
 * monitor thread for arrivals and removals. enumerate() drops repeated paths and adds each node's
 * output report length from its sysfs report descriptor. checkOut() refuses any path already in
 * the OpenPaths set it shares with its devices, opens the node, records the path, and gives the
 * device a callback that removes it again. The Monitor holds the change handler in a shared_ptr
 * and its posted tasks hold it weakly, so a task still queued after the monitor is gone does
 * nothing.
 */
#include "platform/hid/hidraw_system.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "platform/hid/hidraw_device.h"
#include "platform/hid/report_descriptor.h"

namespace platform::hid {

namespace {

// /dev/hidrawN -> the descriptor sysfs shows for it.
std::optional<ReportLayout> readLayout(const std::string& devicePath) {
    // "/dev/hidraw3" gives "hidraw3", the node's directory under /sys/class/hidraw.
    const std::string node = std::filesystem::path(devicePath).filename().string();
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    if (!in) return std::nullopt;
    // The whole file is read; a malformed descriptor makes the parser return nullopt.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseReportDescriptor(bytes);
}

}  // namespace

// Watches the udev "hidraw" subsystem on its own thread; an eventfd ends the wait.
class HidrawSystem::Monitor {
public:
    Monitor(EventLoop& loop, std::function<void()> handler) : loop_(loop), handler_(std::make_shared<Handler>()) {
        handler_->fn = std::move(handler);
        udev_ = udev_new();
        if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        // If any setup step fails, no thread starts and the handler never runs.
        if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor_) < 0) {
            std::cerr << "halvane: warning: no device-change notices (udev monitor unavailable); a telephone box "
                         "plugged in later is not found\n";
            return;
        }
        stopFd_ = eventfd(0, EFD_CLOEXEC);
        // Without the eventfd the destructor could not stop the thread, so none is started.
        if (stopFd_ < 0) return;
        thread_ = std::thread([this] { watch(); });
    }
    ~Monitor() {
        // The eventfd write wakes poll, and the thread returns before the join; the monitor and
        // udev handles are released only after that, since the thread reads from them.
        if (thread_.joinable()) {
            const uint64_t one = 1;
            (void)!::write(stopFd_, &one, sizeof one);
            thread_.join();
        }
        if (stopFd_ >= 0) close(stopFd_);
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
    }

private:
    struct Handler {
        std::function<void()> fn;
    };

    void watch() {
        std::weak_ptr<Handler> weak = handler_;
        pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        while (true) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // The stop descriptor is checked first, so a stop request wins even when udev events
            // are pending.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            udev_device* device = udev_monitor_receive_device(monitor_);
            if (!device) continue;
            const char* action = udev_device_get_action(device);
            // Only "add" and "remove" count; any other action is dropped.
            const bool change = action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0);
            udev_device_unref(device);
            if (!change) continue;
            // One loop task is posted per event, so two quick events call the handler twice.
            loop_.post([weak] {
                auto handler = weak.lock();
                if (handler && handler->fn) handler->fn();
            });
        }
    }

    EventLoop& loop_;
    std::shared_ptr<Handler> handler_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int stopFd_ = -1;
    std::thread thread_;
};

HidrawSystem::HidrawSystem(EventLoop& loop) : loop_(loop) {
    // When this fails, enumerate returns nothing and checkOut refuses every device.
    initialised_ = hid_init() == 0;
    if (!initialised_) std::cerr << "halvane: warning: the HID library could not start\n";
}

HidrawSystem::~HidrawSystem() {
    monitor_.reset();
    if (initialised_) hid_exit();
}

std::vector<HidDeviceInfo> HidrawSystem::enumerate() {
    std::vector<HidDeviceInfo> found;
    if (!initialised_) return found;
    // Vendor and product 0 match every device.
    hid_device_info* list = hid_enumerate(0, 0);
    std::set<std::string> seen;
    for (hid_device_info* d = list; d; d = d->next) {
        // hidapi lists a node once for each of its top-level collections.
        if (!d->path || !seen.insert(d->path).second) continue;
        HidDeviceInfo info(d->path, d->vendor_id, d->product_id, d->interface_number);
        // declaredOutputLength stays empty when the descriptor cannot be read or parsed.
        if (std::optional<ReportLayout> layout = readLayout(d->path)) info.declaredOutputLength = layout->outputReportLength;
        found.push_back(std::move(info));
    }
    hid_free_enumeration(list);
    return found;
}

std::unique_ptr<HidDevice> HidrawSystem::checkOut(const HidDeviceInfo& device, std::string& error) {
    if (!initialised_) {
        error = "the HID library could not start";
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(open_->mutex);
        // The path stays taken until the device's release callback erases it.
        if (open_->paths.count(device.path)) {
            error = device.path + " is checked out already";
            return nullptr;
        }
    }
    // Opened blocking, as HidrawDevice requires.
    const int fd = ::open(device.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + device.path + " for reading and writing (" + std::strerror(errno) +
                "); the udev rule for the device gives the desktop user access";
        return nullptr;
    }
    ReportLayout layout;
    if (std::optional<ReportLayout> read = readLayout(device.path)) layout = *read;
    // Zero when the descriptor was unreadable or declares no output report; numberedReports then
    // stays false.
    if (layout.outputReportLength == 0) layout.outputReportLength = kFallbackOutputLength;
    {
        std::lock_guard<std::mutex> lock(open_->mutex);
        // Recorded only after a successful open, so a failed open leaves nothing to give back.
        open_->paths.insert(device.path);
    }
    // The callback holds open_ by shared_ptr, so it still works if it runs after this system is
    // destroyed.
    return std::make_unique<HidrawDevice>(loop_, fd, layout, [open = open_, path = device.path] {
        std::lock_guard<std::mutex> lock(open->mutex);
        open->paths.erase(path);
    });
}

void HidrawSystem::setDeviceChangeHandler(std::function<void()> handler) {
    // The old monitor's thread is joined first; an empty handler leaves no monitor running.
    monitor_.reset();
    if (handler) monitor_ = std::make_unique<Monitor>(loop_, std::move(handler));
}

}  // namespace platform::hid
