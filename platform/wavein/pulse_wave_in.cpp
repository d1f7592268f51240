#include "platform/wavein/pulse_wave_in.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform::wavein {

namespace {

constexpr auto kServerTimeout = std::chrono::seconds(5);
// The server hands data over in pieces of about this many milliseconds.
constexpr uint32_t kFragmentMs = 100;

// Server thread: copies what the stream holds into the filling buffers; a buffer that
// fills up moves to the full ones and the loop thread is told. Sound with no buffer
// to go into is dropped, as a device does when its buffers run out.
void onRead(pa_stream* stream, size_t, void* user) {
    auto& queues = *static_cast<PulseWaveIn::Queues*>(user);
    const void* data = nullptr;
    size_t length = 0;
    bool filled = false;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) break;
        {
            std::lock_guard lock(queues.mutex);
            const auto* bytes = static_cast<const uint8_t*>(data);
            // No data with a length is a hole in the stream: nothing to copy.
            size_t left = data && queues.capturing ? length : 0;
            while (left > 0 && !queues.filling.empty()) {
                WaveBuffer& buffer = *queues.filling.front();
                const size_t take = std::min(left, buffer.data.size() - buffer.recorded);
                std::memcpy(buffer.data.data() + buffer.recorded, bytes, take);
                buffer.recorded += take;
                bytes += take;
                left -= take;
                if (buffer.recorded == buffer.data.size()) {
                    queues.full.push_back(&buffer);
                    queues.filling.pop_front();
                    filled = true;
                }
            }
        }
        pa_stream_drop(stream);
    }
    if (filled) {
        std::weak_ptr<PulseWaveIn::Queues> weak = queues.weak_from_this();
        queues.loop->post([weak] {
            if (auto q = weak.lock()) PulseWaveIn::deliverFull(*q);
        });
    }
}

// Server thread: wakes a waiting open, and once the stream is up tells the loop thread
// when the server ended it (its source went away, or the server did).
void onStreamState(pa_stream* stream, void* user) {
    auto& queues = *static_cast<PulseWaveIn::Queues*>(user);
    pa_threaded_mainloop_signal(queues.mainloop, 0);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
    {
        std::lock_guard lock(queues.mutex);
        if (!queues.live) return;
        queues.live = false;
        queues.capturing = false;
    }
    const std::string why =
        std::string("the input device went away: ") + pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
    std::weak_ptr<PulseWaveIn::Queues> weak = queues.weak_from_this();
    queues.loop->post([weak, why] {
        auto q = weak.lock();
        if (!q) return;
        // Buffers it had filled go first.
        PulseWaveIn::deliverFull(*q);
        WaveIn::DeviceLost lost;
        {
            std::lock_guard lock(q->mutex);
            lost = q->lost;
        }
        if (lost) lost(why);
    });
}

// The source a reference names: the key of the device at that position, or the key
// itself while the device is there.
std::string sourceName(const DeviceRef& device) {
    const std::vector<WaveInDevice> sources = ListPulseSources();
    if (const int32_t* id = std::get_if<int32_t>(&device)) {
        if (*id < 0 || static_cast<size_t>(*id) >= sources.size())
            throw WaveInError("there is no input device " + std::to_string(*id));
        return sources[static_cast<size_t>(*id)].key;
    }
    const std::string& key = std::get<std::string>(device);
    if (std::none_of(sources.begin(), sources.end(), [&](const WaveInDevice& d) { return d.key == key; }))
        throw WaveInError("the input device " + key + " is not there");
    return key;
}

}  // namespace

PulseWaveIn::~PulseWaveIn() { close(); }

void PulseWaveIn::deliverFull(Queues& queues) {
    std::unique_lock lock(queues.mutex);
    while (!queues.full.empty()) {
        WaveBuffer* buffer = queues.full.front();
        queues.full.pop_front();
        BufferDone done = queues.done;
        lock.unlock();
        if (done) done(*buffer);
        lock.lock();
    }
}

void PulseWaveIn::open(const DeviceRef& device, const WaveFormat& format, BufferDone done, DeviceLost lost) {
    if (isOpen()) throw WaveInError("the input device is open already");
    if (format.channels < 1 || format.channels > 2 || (format.bitsPerSample != 8 && format.bitsPerSample != 16))
        throw WaveInError("the input device cannot record this format");
    const std::string source = sourceName(device);

    auto pulse = std::make_unique<PulseContext>("Halvane recorder");
    if (!pulse->connected()) throw WaveInError("cannot reach the sound server: " + pulse->error());
    auto queues = std::make_shared<Queues>();
    queues->done = std::move(done);
    queues->lost = std::move(lost);
    queues->loop = &loop_;
    queues->mainloop = pulse->mainloop();

    pa_sample_spec spec{};
    spec.format = format.bitsPerSample == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_U8;
    spec.rate = format.samplesPerSec;
    spec.channels = static_cast<uint8_t>(format.channels);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = std::max<uint32_t>(format.blockAlign(), format.avgBytesPerSec() * kFragmentMs / 1000);

    PulseContext::Lock lock(*pulse);
    pa_stream* stream = pa_stream_new(pulse->context(), "call recording", &spec, nullptr);
    if (!stream) throw WaveInError("the input device cannot record this format");
    pa_stream_set_read_callback(stream, onRead, queues.get());
    pa_stream_set_state_callback(stream, onStreamState, queues.get());
    // Never moved to another source: without its own device a recording records nothing.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    bool ready = pa_stream_connect_record(stream, source.c_str(), &attr, flags) == 0;
    const auto deadline = std::chrono::steady_clock::now() + kServerTimeout;
    while (ready && pa_stream_get_state(stream) == PA_STREAM_CREATING && std::chrono::steady_clock::now() < deadline) {
        pa_threaded_mainloop_unlock(pulse->mainloop());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pa_threaded_mainloop_lock(pulse->mainloop());
    }
    ready = ready && pa_stream_get_state(stream) == PA_STREAM_READY;
    if (!ready) {
        const std::string why = pa_strerror(pa_context_errno(pulse->context()));
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        throw WaveInError("cannot open the input device: " + why);
    }
    {
        std::lock_guard queuesLock(queues->mutex);
        queues->live = true;
    }
    stream_ = stream;
    queues_ = std::move(queues);
    pulse_ = std::move(pulse);
}

void PulseWaveIn::addBuffer(WaveBuffer& buffer) {
    if (!queues_) return;
    std::lock_guard lock(queues_->mutex);
    queues_->filling.push_back(&buffer);
}

void PulseWaveIn::start() {
    if (!isOpen()) throw WaveInError("the input device is not open");
    {
        std::lock_guard lock(queues_->mutex);
        queues_->capturing = true;
    }
    PulseContext::Lock lock(*pulse_);
    if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(op);
}

void PulseWaveIn::disconnect() {
    if (!stream_) return;
    PulseContext::Lock lock(*pulse_);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseWaveIn::reset() {
    if (!queues_) return;
    // No read runs after this: the callback is gone and the server thread holds no copy.
    disconnect();
    WaveBuffer* partial = nullptr;
    {
        std::lock_guard lock(queues_->mutex);
        queues_->capturing = false;
        queues_->live = false;
        if (!queues_->filling.empty() && queues_->filling.front()->recorded > 0) partial = queues_->filling.front();
        queues_->filling.clear();
        if (partial) queues_->full.push_back(partial);
    }
    deliverFull(*queues_);
}

void PulseWaveIn::close() {
    disconnect();
    if (queues_) {
        std::lock_guard lock(queues_->mutex);
        queues_->filling.clear();
        queues_->full.clear();
        queues_->done = nullptr;
        queues_->lost = nullptr;
    }
    queues_.reset();
    pulse_.reset();
}

}  // namespace platform::wavein
