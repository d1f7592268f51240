// A HID system for tests: the test plugs in devices it owns (a simulated bridge, say),
// unplugs them and raises device changes; check-out hands out a proxy of the device. As
// with the real backend, a device's unplug notice ends its check-out: a device that
// failed but is still listed can be checked out again.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/eventloop/event_loop.h"
#include "platform/hid/hid_system.h"

namespace platform::hid {

class FakeHidSystem final : public HidSystem {
public:
    explicit FakeHidSystem(EventLoop& loop) : loop_(loop) {}

    // `device` must outlive its check-out. openError: check-out fails with this reason.
    void plug(HidDeviceInfo info, HidDevice& device, std::string openError = {}) {
        entries_.push_back({std::move(info), &device, std::move(openError), false, ++lastSerial_});
    }
    // The device leaves the list and its check-out ends; the test's device raises its own
    // unplug notice.
    void unplug(const std::string& path) {
        std::erase_if(entries_, [&](const Entry& e) { return e.info.path == path; });
    }
    // What the desktop's device-change notice does: the handler runs on the loop.
    void deviceChanged() {
        loop_.post([this] {
            if (handler_) handler_();
        });
    }
    int enumerations() const { return enumerations_; }

    std::vector<HidDeviceInfo> enumerate() override {
        ++enumerations_;
        std::vector<HidDeviceInfo> out;
        for (const Entry& e : entries_) out.push_back(e.info);
        return out;
    }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& device, std::string& error) override {
        for (Entry& e : entries_) {
            if (e.info.path != device.path) continue;
            if (!e.openError.empty()) {
                error = e.openError;
                return nullptr;
            }
            if (e.checkedOut) {
                error = device.path + " is checked out already";
                return nullptr;
            }
            e.checkedOut = true;
            return std::make_unique<Proxy>(*this, e.serial, *e.device);
        }
        error = device.path + " is not present";
        return nullptr;
    }
    void setDeviceChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

private:
    struct Entry {
        HidDeviceInfo info;
        HidDevice* device;
        std::string openError;
        bool checkedOut;
        uint64_t serial;  // tells a replugged device from its earlier plug
    };

    class Proxy final : public HidDevice {
    public:
        Proxy(FakeHidSystem& system, uint64_t serial, HidDevice& device)
            : system_(system), serial_(serial), device_(device) {}
        ~Proxy() override {
            device_.setHandlers({}, {});
            system_.endCheckOut(serial_);
        }
        size_t outputReportLength() const override { return device_.outputReportLength(); }
        bool write(std::span<const uint8_t> report) override { return device_.write(report); }
        void setHandlers(InputHandler onInput, UnplugHandler onUnplug) override {
            if (onUnplug) {
                onUnplug = [&system = system_, serial = serial_, onUnplug = std::move(onUnplug)] {
                    system.endCheckOut(serial);
                    onUnplug();
                };
            }
            device_.setHandlers(std::move(onInput), std::move(onUnplug));
        }

    private:
        FakeHidSystem& system_;
        uint64_t serial_;
        HidDevice& device_;
    };

    void endCheckOut(uint64_t serial) {
        for (Entry& e : entries_)
            if (e.serial == serial) e.checkedOut = false;
    }

    EventLoop& loop_;
    std::vector<Entry> entries_;
    std::function<void()> handler_;
    int enumerations_ = 0;
    uint64_t lastSerial_ = 0;
};

}  // namespace platform::hid
