// A private PulseAudio server that looks like a PC with the telephone box plugged in:
// a room microphone that hears a steady tone first, then the box's output and its input
// "USB Quarn Audio Device", whose sound the test writes into a FIFO. It also writes an
// ALSA configuration whose control device "quarn" is the box's mixer. Stopped by its PID.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/testaudio/private_pulse_server.h"

namespace platform::wavein::testing {

class BoxSoundServer {
public:
    static constexpr const char* kSourceName = "quarn_in";
    static constexpr const char* kSinkName = "quarn_out";
    static constexpr const char* kDescription = "USB Quarn Audio Device";
    static constexpr const char* kMixerName = "quarn";
    static constexpr const char* kRoomName = "room_mic";
    static constexpr int32_t kRoomToneHz = 2500;

    // Starts the server and waits until it answers; sets PULSE_SERVER and
    // ALSA_CONFIG_PATH for the process. Nothing runs when started() is false.
    explicit BoxSoundServer(const std::string& folder, bool withBox = true);
    ~BoxSoundServer();
    BoxSoundServer(const BoxSoundServer&) = delete;
    BoxSoundServer& operator=(const BoxSoundServer&) = delete;

    bool started() const { return server_.started(); }
    pid_t pid() const { return server_.pid(); }
    const std::string& why() const { return why_.empty() ? server_.why() : why_; }
    // Writes sound into the box's input; false when the FIFO takes less.
    bool feed(const std::vector<uint8_t>& bytes);
    // Bytes written that the server has not read yet.
    int32_t unread() const;
    // Runs pactl with these arguments against the server; its standard output.
    std::string pactl(const std::string& arguments) const;
    // Whether ALSA lists the box's mixer, as when its sound card comes after the box.
    void setMixerListed(bool listed);

private:
    platform::testing::PrivatePulseServer server_;
    std::string folder_;
    int fifo_ = -1;
    std::string why_;
};

// A recognisable pattern of n bytes.
std::vector<uint8_t> SoundPattern(size_t n);

}  // namespace platform::wavein::testing
