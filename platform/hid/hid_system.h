// HID devices as the telephone box link sees them: enumeration in order, check-out of
// one device for reading and writing, output reports, input reports and unplug and
// device-change notices delivered on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::hid {

struct HidDeviceInfo {
    HidDeviceInfo() = default;
    HidDeviceInfo(std::string path, uint16_t vendorId, uint16_t productId, int interfaceNumber = -1,
                  std::optional<size_t> declaredOutputLength = std::nullopt)
        : path(std::move(path)),
          vendorId(vendorId),
          productId(productId),
          interfaceNumber(interfaceNumber),
          declaredOutputLength(declaredOutputLength) {}

    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    // The USB interface the device is, -1 when not known.
    int interfaceNumber = -1;
    // The longest output report its report descriptor declares, the report id byte
    // included (0: none); empty when the descriptor could not be read.
    std::optional<size_t> declaredOutputLength;
};

// A checked-out device. Its input reports and its unplug notice run on the loop thread,
// in the order the device produced them; none arrives after the object is destroyed.
class HidDevice {
public:
    // The data of one input report, without its report id.
    using InputHandler = std::function<void(std::span<const uint8_t> data)>;
    using UnplugHandler = std::function<void()>;

    virtual ~HidDevice() = default;
    // The length of an output report, the report id byte included.
    virtual size_t outputReportLength() const = 0;
    // Writes one output report (byte 0 the report id); false when the device refused it.
    virtual bool write(std::span<const uint8_t> report) = 0;
    // Empty handlers drop what arrives.
    virtual void setHandlers(InputHandler onInput, UnplugHandler onUnplug) = 0;
};

class HidSystem {
public:
    virtual ~HidSystem() = default;
    // Every HID device present (each node once), in a stable order.
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // Opens the device for reading and writing. Null, with the reason in `error`, when it
    // is checked out already (until it is destroyed or unplugged) or cannot be opened.
    virtual std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo& device, std::string& error) = 0;
    // Runs on the loop thread each time a HID device arrives or goes.
    virtual void setDeviceChangeHandler(std::function<void()> handler) = 0;
};

// A system without HID devices, for hosts that run without the device layer.
class AbsentHidSystem final : public HidSystem {
public:
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo&, std::string& error) override {
        error = "no HID devices";
        return nullptr;
    }
    void setDeviceChangeHandler(std::function<void()>) override {}
};

}  // namespace platform::hid
