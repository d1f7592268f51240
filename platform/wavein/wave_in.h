// Recording from a sound input: the device list in id order, and a device that fills
// buffers the caller queues and hands each full one back on the loop thread, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace platform::wavein {

// PCM: 16-bit samples are signed little-endian, 8-bit ones unsigned.
struct WaveFormat {
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint16_t bitsPerSample = 16;
    uint16_t blockAlign() const { return static_cast<uint16_t>(channels * (bitsPerSample / 8)); }
    uint32_t avgBytesPerSec() const { return blockAlign() * samplesPerSec; }
};

struct WaveBuffer {
    std::vector<uint8_t> data;  // its length is the buffer's size
    size_t recorded = 0;        // bytes the device put in it
};

class WaveInError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WaveInDevice {
    std::string key;   // stays the same while the device is there, whatever else comes and goes
    std::string name;  // the product name shown to people
};

// An input by its id, its position in the device list (which shifts when other devices
// come and go), or by its key.
using DeviceRef = std::variant<int32_t, std::string>;

class WaveInSystem {
public:
    virtual ~WaveInSystem() = default;
    // The input devices; a device's id is its position.
    virtual std::vector<WaveInDevice> devices() = 0;
};

class WaveIn {
public:
    using BufferDone = std::function<void(WaveBuffer&)>;
    using DeviceLost = std::function<void(const std::string& why)>;
    virtual ~WaveIn() = default;
    // Opens the input for format; WaveInError when there is no such device or it cannot
    // record in that format. done runs on the loop thread for each buffer the device
    // gives back. A recording stays on its device: when the device goes away nothing
    // more is recorded and lost runs on the loop thread, after the full buffers.
    virtual void open(const DeviceRef& device, const WaveFormat& format, BufferDone done, DeviceLost lost) = 0;
    // Queues a buffer for filling; the caller keeps it alive until reset() or close().
    virtual void addBuffer(WaveBuffer& buffer) = 0;
    virtual void start() = 0;
    // Stops recording and gives back, through done and before it returns, every buffer
    // that holds sound not handed over yet: the full ones in order, then the partly
    // filled one. Empty buffers are forgotten.
    virtual void reset() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

}  // namespace platform::wavein
