// A connection to the PulseAudio server on a thread of its own, for the device list
// and the capture stream. Every wait on the server is bounded.
#pragma once

#include <string>
#include <vector>

#include "platform/wavein/wave_in.h"

struct pa_threaded_mainloop;
struct pa_context;

namespace platform::wavein {

class PulseContext {
public:
    // Connects without spawning a server; connected() tells whether it worked.
    explicit PulseContext(const char* clientName);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    bool connected() const { return connected_; }
    const std::string& error() const { return error_; }
    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }

    // Holds the server thread's lock for a scope.
    class Lock {
    public:
        explicit Lock(const PulseContext& pulse);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
    };

private:
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool connected_ = false;
    std::string error_;
};

// The server's capture sources in index order, monitors of outputs left out, each keyed
// by its source name; empty when there is no server.
std::vector<WaveInDevice> ListPulseSources();

}  // namespace platform::wavein
