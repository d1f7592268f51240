// Recording through PulseAudio: a record stream on a source of the device list, whose
// data the server thread copies into the queued buffers. Full buffers reach the loop
// thread through posted tasks. The stream may not be moved: when its source goes, the
// server ends it and the loss is reported instead of recording another source.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/eventloop/event_loop.h"
#include "platform/wavein/pulse_context.h"
#include "platform/wavein/wave_in.h"

struct pa_stream;
struct pa_threaded_mainloop;

namespace platform::wavein {

class PulseWaveInSystem final : public WaveInSystem {
public:
    std::vector<WaveInDevice> devices() override { return ListPulseSources(); }
};

class PulseWaveIn final : public WaveIn {
public:
    explicit PulseWaveIn(EventLoop& loop) : loop_(loop) {}
    ~PulseWaveIn() override;

    void open(const DeviceRef& device, const WaveFormat& format, BufferDone done, DeviceLost lost) override;
    void addBuffer(WaveBuffer& buffer) override;
    void start() override;
    void reset() override;
    void close() override;
    bool isOpen() const override { return stream_ != nullptr; }

    // Shared with the server thread and with posted tasks, which may outlive this object.
    struct Queues : std::enable_shared_from_this<Queues> {
        std::mutex mutex;
        std::deque<WaveBuffer*> filling;
        std::deque<WaveBuffer*> full;
        bool capturing = false;
        // Set once the stream is up: from then on its end is a loss to report.
        bool live = false;
        BufferDone done;
        DeviceLost lost;
        EventLoop* loop = nullptr;
        pa_threaded_mainloop* mainloop = nullptr;
    };

    // Hands the full buffers to done, one at a time, outside the lock.
    static void deliverFull(Queues& queues);

private:
    void disconnect();

    EventLoop& loop_;
    std::unique_ptr<PulseContext> pulse_;
    pa_stream* stream_ = nullptr;
    std::shared_ptr<Queues> queues_;
};

}  // namespace platform::wavein
