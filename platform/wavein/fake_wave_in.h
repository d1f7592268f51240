// Input devices for tests: a fixed device list, and a device whose buffers the test
// fills by hand, with every call in a log.
#pragma once

#include <string>
#include <vector>

#include "platform/wavein/wave_in.h"

namespace platform::wavein {

class FakeWaveInSystem final : public WaveInSystem {
public:
    std::vector<WaveInDevice> inputs;
    std::vector<WaveInDevice> devices() override { return inputs; }
};

class FakeWaveIn final : public WaveIn {
public:
    // Calls in order: "open 3" (or "open <key>"), "add", "start", "reset", "close".
    std::vector<std::string> log;
    bool failOpen = false;
    WaveFormat openedFormat;
    std::vector<WaveBuffer*> queued;

    void open(const DeviceRef& device, const WaveFormat& format, BufferDone done, DeviceLost lost) override;
    void addBuffer(WaveBuffer& buffer) override;
    void start() override { log.push_back("start"); }
    void reset() override;
    void close() override;
    bool isOpen() const override { return open_; }

    // Fills the oldest queued buffer with bytes (whole or in part) and, when it is
    // full, hands it back as the device would; false when nothing is queued.
    bool fill(const std::vector<uint8_t>& bytes);
    // Hands a buffer back as a device does after a stop, whatever state it is in.
    void giveBack(WaveBuffer& buffer) { if (done_) done_(buffer); }
    // The device goes away, as an unplugged one does.
    void lose(const std::string& why) { if (lost_) lost_(why); }

private:
    bool open_ = false;
    BufferDone done_;
    DeviceLost lost_;
};

}  // namespace platform::wavein
