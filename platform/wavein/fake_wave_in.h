// Input devices for tests: a fixed device list, and a device whose buffers the test
// fills by hand, with every call in a log.
#pragma once

#include <string>
#include <vector>

#include "platform/wavein/wave_in.h"

namespace platform::wavein {

class FakeWaveInSystem final : public WaveInSystem {
public:
    std::vector<std::string> names;
    std::vector<std::string> deviceNames() override { return names; }
};

class FakeWaveIn final : public WaveIn {
public:
    // Calls in order: "open 3", "add", "start", "reset", "close".
    std::vector<std::string> log;
    bool failOpen = false;
    WaveFormat openedFormat;
    std::vector<WaveBuffer*> queued;

    void open(int32_t deviceId, const WaveFormat& format, BufferDone done) override;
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

private:
    bool open_ = false;
    BufferDone done_;
};

}  // namespace platform::wavein
