/*
 * Simulates a capture device for tests. Each call appends its name to log, added buffers wait in
 * queued in order, and fill copies bytes into the oldest one, handing it to done once full.
 */
#include "platform/wavein/fake_wave_in.h"

#include <algorithm>
#include <cstring>

namespace platform::wavein {

void FakeWaveIn::open(const DeviceRef& device, const WaveFormat& format, BufferDone done, DeviceLost lost) {
    const int32_t* id = std::get_if<int32_t>(&device);
    // The open is logged before failOpen is checked, so a failed open still shows.
    log.push_back("open " + (id ? std::to_string(*id) : std::get<std::string>(device)));
    if (failOpen) throw WaveInError("cannot open the input device");
    openedFormat = format;
    done_ = std::move(done);
    lost_ = std::move(lost);
    open_ = true;
}

void FakeWaveIn::addBuffer(WaveBuffer& buffer) {
    log.push_back("add");
    queued.push_back(&buffer);
}

void FakeWaveIn::reset() {
    log.push_back("reset");
    std::vector<WaveBuffer*> held;
    // Swapping first empties queued before any callback runs, so a buffer re-added from done lands
    // in the fresh queue. Buffers with nothing recorded are dropped unreturned.
    held.swap(queued);
    for (WaveBuffer* buffer : held)
        if (buffer->recorded > 0 && done_) done_(*buffer);
}

void FakeWaveIn::close() {
    log.push_back("close");
    queued.clear();
    open_ = false;
    lost_ = nullptr;
}

bool FakeWaveIn::fill(const std::vector<uint8_t>& bytes) {
    if (queued.empty()) return false;
    WaveBuffer& buffer = *queued.front();
    // Bytes past the front buffer's free space are discarded, not carried on: 5000 bytes into a
    // 32000-byte buffer holding 30000 take only 2000.
    const size_t take = std::min(bytes.size(), buffer.data.size() - buffer.recorded);
    std::memcpy(buffer.data.data() + buffer.recorded, bytes.data(), take);
    buffer.recorded += take;
    if (buffer.recorded == buffer.data.size()) {
        queued.erase(queued.begin());
        if (done_) done_(buffer);
    }
    return true;
}

}  // namespace platform::wavein
