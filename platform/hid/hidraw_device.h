// One checked-out hidraw node, read and written through its own descriptor: a read thread
// waits on it and hands each input report to the loop, writes run on the caller's thread.
// The kernel serialises the two; no library state is shared between the threads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/eventloop/event_loop.h"
#include "platform/hid/hid_system.h"
#include "platform/hid/report_descriptor.h"

namespace platform::hid {

class HidrawDevice final : public HidDevice {
public:
    // Takes over `fd` (open for reading and writing, blocking). `release` runs once, on the
    // read thread when the device fails or goes, or else in the destructor: from then on
    // the node may be checked out again.
    HidrawDevice(EventLoop& loop, int fd, ReportLayout layout, std::function<void()> release);
    ~HidrawDevice() override;
    HidrawDevice(const HidrawDevice&) = delete;
    HidrawDevice& operator=(const HidrawDevice&) = delete;

    size_t outputReportLength() const override { return layout_.outputReportLength; }
    bool write(std::span<const uint8_t> report) override;
    void setHandlers(InputHandler onInput, UnplugHandler onUnplug) override;

private:
    // What the loop-thread tasks of the device reach; they hold it weakly, so none runs
    // after the device is gone.
    struct Handlers {
        InputHandler onInput;
        UnplugHandler onUnplug;
    };

    void readLoop();
    void lost();
    void releaseOnce();

    EventLoop& loop_;
    int fd_;
    int stopFd_;
    ReportLayout layout_;
    std::function<void()> release_;
    std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
    std::atomic<bool> gone_{false};
    std::atomic<bool> released_{false};
    std::thread reader_;
};

}  // namespace platform::hid
