/*
 * Wraps a PulseAudio context running on its own threaded main loop, and lists capture sources
 * through it. The constructor starts the loop, connects, and polls under the loop lock until the
 * context is ready or has failed, keeping a message in error_ otherwise. Lock guards every access
 * to the context from outside the loop thread. ListPulseSources builds a short-lived context,
 * requests the source list, and gathers the callback's results in a stack struct.
 */
#include "platform/wavein/pulse_context.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <map>
#include <thread>

namespace platform::wavein {

namespace {

constexpr auto kServerTimeout = std::chrono::seconds(5);

void signalOnState(pa_context*, void* mainloop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

// Waits, lock held, until ready() or the deadline; the server thread signals on changes.
template <class Ready>
bool waitLocked(pa_threaded_mainloop* mainloop, Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + kServerTimeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // pa_threaded_mainloop_wait has no time-out: release the lock briefly instead.
        pa_threaded_mainloop_unlock(mainloop);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pa_threaded_mainloop_lock(mainloop);
    }
    return true;
}

}  // namespace

// Each failure returns early with connected_ still false; the destructor copes with a partial
// build because unset pointers stay null.
PulseContext::PulseContext(const char* clientName) {
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_) {
        error_ = "no PulseAudio main loop";
        return;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), clientName);
    if (!context_ || pa_threaded_mainloop_start(mainloop_) < 0) {
        error_ = "no PulseAudio context";
        return;
    }
    // From here the loop thread runs, so the context is touched only with its lock held.
    Lock lock(*this);
    pa_context_set_state_callback(context_, signalOnState, mainloop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error_ = pa_strerror(pa_context_errno(context_));
        return;
    }
    const bool settled = waitLocked(mainloop_, [&] {
        const pa_context_state_t s = pa_context_get_state(context_);
        // Failed and terminated states are not good, so a refused connection ends the wait at once
        // instead of after the timeout.
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    connected_ = settled && pa_context_get_state(context_) == PA_CONTEXT_READY;
    // settled false means the deadline passed, where the context holds no error code worth
    // reporting.
    if (!connected_) error_ = settled ? pa_strerror(pa_context_errno(context_)) : "the sound server does not answer";
}

PulseContext::~PulseContext() {
    // The loop thread is stopped first so no callback runs during disconnect and release. The loop
    // is freed last because the context was built on its API.
    if (mainloop_) pa_threaded_mainloop_stop(mainloop_);
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (mainloop_) pa_threaded_mainloop_free(mainloop_);
}

PulseContext::Lock::Lock(const PulseContext& pulse) : mainloop_(pulse.mainloop()) {
    pa_threaded_mainloop_lock(mainloop_);
}

PulseContext::Lock::~Lock() { pa_threaded_mainloop_unlock(mainloop_); }

std::vector<WaveInDevice> ListPulseSources() {
    PulseContext pulse("source list");
    if (!pulse.connected()) return {};
    struct Listing {
        std::map<uint32_t, WaveInDevice> sources;
        bool done = false;
        pa_threaded_mainloop* mainloop;
    } listing{{}, false, pulse.mainloop()};
    // Declared after listing, this lock is released before listing and pulse are destroyed, so
    // pulse's destructor stops the loop without the lock held.
    PulseContext::Lock lock(pulse);
    pa_operation* op = pa_context_get_source_info_list(
        pulse.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
            auto* l = static_cast<Listing*>(user);
            if (eol) {
                l->done = true;
                pa_threaded_mainloop_signal(l->mainloop, 0);
                return;
            }
            if (info->monitor_of_sink != PA_INVALID_INDEX) return;
            l->sources[info->index] = {info->name ? info->name : "", info->description ? info->description : ""};
        },
        &listing);
    if (!op) return {};
    waitLocked(pulse.mainloop(), [&] { return listing.done; });
    // Cancelling matters after a timeout: the callback holds a pointer to the stack listing, which
    // it must not reach once this function returns.
    pa_operation_cancel(op);
    pa_operation_unref(op);
    std::vector<WaveInDevice> result;
    // The map keyed by server index yields index order and one entry per index.
    for (auto& [index, source] : listing.sources) result.push_back(std::move(source));
    return result;
}

}  // namespace platform::wavein
