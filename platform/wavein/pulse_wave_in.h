// Recording through PulseAudio: a record stream on a source of the device list, whose
// data the server thread copies into the queued buffers. Full buffers reach the loop
// thread through posted tasks.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/eventloop/event_loop.h"
#include "platform/wavein/pulse_context.h"
#include "platform/wavein/wave_in.h"

struct pa_stream;

namespace platform::wavein {

class PulseWaveInSystem final : public WaveInSystem {
public:
    std::vector<std::string> deviceNames() override;
};

class PulseWaveIn final : public WaveIn {
public:
    explicit PulseWaveIn(EventLoop& loop) : loop_(loop) {}
    ~PulseWaveIn() override;

    void open(int32_t deviceId, const WaveFormat& format, BufferDone done) override;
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
        BufferDone done;
        EventLoop* loop = nullptr;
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
