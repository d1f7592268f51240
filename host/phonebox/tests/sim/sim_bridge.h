// A simulated HID-to-UART bridge on the virtual clock: records and checks every output
// report, answers the request to send, carries data reports to the box at 4800 baud and
// reports them sent, and hands the box's bytes to the host as data reports. Its knobs lose
// ready or "sent" reports, double "sent", never get ready, refuse writes, split the box's
// bytes, fail a read and unplug.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/eventloop/fake_event_loop.h"
#include "platform/hid/hid_system.h"

namespace halvane::sim {

class SimBox;

struct WrittenReport {
    int64_t at;
    std::vector<uint8_t> bytes;  // as written, report id included
};

class SimBridge final : public platform::hid::HidDevice {
public:
    explicit SimBridge(platform::FakeEventLoop& loop) : loop_(loop) {}

    void connect(SimBox& box) { box_ = &box; }

    // Knobs.
    uint8_t readyByte = 0x52;
    int64_t readyDelayMs = 2;
    bool neverReady = false;
    int dropReady = 0;       // the next n ready reports are lost
    int failWrites = 0;      // the next n output reports are refused (recorded, not acted on)
    bool uartTiming = true;  // 4800 baud both ways; off: 1 ms a report
    int dropSent = 0;        // the next n "sent" reports are lost
    bool doubleSent = false;
    size_t outputLength = 20;
    size_t rxChunk = 14;             // box bytes per data report to the host
    size_t inputReportLength = 32;   // data reports are padded with zeros to this

    // What the host did.
    std::vector<WrittenReport> written;
    int32_t baud = 0;
    uint8_t format = 0;
    std::vector<uint8_t> uartToBox;
    int readyRequests = 0;

    // The bridge commands written, without report id and stale tail (B0, B3, B4, A0 n …).
    std::vector<std::vector<uint8_t>> commands() const;

    // The box's bytes to the host, cut into data reports, after delayMs.
    void sendToHost(std::span<const uint8_t> bytes, int64_t delayMs = 1);
    // Any report to the host as it is (unknown types, bad counts).
    void sendReport(std::vector<uint8_t> data, int64_t delayMs = 1);
    // The device goes: its unplug notice reaches the host, nothing else does.
    void unplug();
    // Reading the device fails but it stays plugged in: the unplug notice alone.
    void readFails();
    bool unplugged() const { return unplugged_; }
    // The same bridge plugged in again (the test plugs it into the HID system anew).
    void plugBackIn() { unplugged_ = false; }

    size_t outputReportLength() const override { return outputLength; }
    bool write(std::span<const uint8_t> report) override;
    void setHandlers(InputHandler onInput, UnplugHandler onUnplug) override;

private:
    static int64_t TransitMs(size_t bytes);
    void deliverAt(int64_t at, std::vector<uint8_t> data);
    void dataToBox(std::vector<uint8_t> bytes);

    platform::FakeEventLoop& loop_;
    SimBox* box_ = nullptr;
    InputHandler onInput_;
    UnplugHandler onUnplug_;
    bool unplugged_ = false;
    int64_t toBoxFreeAt_ = 0;
    int64_t toHostFreeAt_ = 0;
};

}  // namespace halvane::sim
