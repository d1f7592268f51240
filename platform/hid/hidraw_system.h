// The HID layer on Linux: hidapi's hidraw backend for enumeration, each checked-out node
// read and written through its own descriptor (HidrawDevice), its report descriptor from
// sysfs, and a libudev monitor thread for arrivals and removals.
#pragma once

#include <memory>
#include <mutex>
#include <functional>
#include <set>
#include <string>

#include "platform/eventloop/event_loop.h"
#include "platform/hid/hid_system.h"

namespace platform::hid {

class HidrawSystem final : public HidSystem {
public:
    // A device whose output report length cannot be read from its descriptor.
    static constexpr size_t kFallbackOutputLength = 20;

    explicit HidrawSystem(EventLoop& loop);
    ~HidrawSystem() override;
    HidrawSystem(const HidrawSystem&) = delete;
    HidrawSystem& operator=(const HidrawSystem&) = delete;

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& device, std::string& error) override;
    void setDeviceChangeHandler(std::function<void()> handler) override;

    // The paths checked out now, shared with the devices, which give theirs back when
    // they go (destroyed or unplugged).
    struct OpenPaths {
        std::mutex mutex;
        std::set<std::string> paths;
    };

private:
    class Monitor;

    EventLoop& loop_;
    bool initialised_ = false;
    std::shared_ptr<OpenPaths> open_ = std::make_shared<OpenPaths>();
    std::unique_ptr<Monitor> monitor_;
};

}  // namespace platform::hid
