/*
 * Builds and drives the test sound server. The module list puts the room tone source first, and
 * the box's null sink and FIFO-fed pipe source after it. The constructor writes an ALSA
 * configuration and opens the FIFO for writing. Then feed, unread and pactl let a test push sound,
 * watch it drain and query the server. setMixerListed sets ALSA_CONFIG_PATH in the process
 * environment, and the destructor removes it.
 */
#include "platform/wavein/tests/box_sound_server.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace platform::wavein::testing {

// Each byte is the top eight bits of a linear congruential step with a fixed seed. Every call with
// the same n returns the same bytes, so a capture can be compared against them.
std::vector<uint8_t> SoundPattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

namespace {

// A room microphone first, then (with the box) its output and its input fed from `fifo`.
std::vector<std::string> BoxModules(bool withBox, const std::string& fifo) {
    // The room source comes first, so the box's source follows it in the server's index order.
    std::vector<std::string> modules = {std::string("module-sine-source source_name=") + BoxSoundServer::kRoomName +
                                        " rate=8000 frequency=" + std::to_string(BoxSoundServer::kRoomToneHz)};
    if (withBox) {
        modules.push_back(std::string("module-null-sink sink_name=") + BoxSoundServer::kSinkName +
                          " sink_properties=device.description=USB_Quarn_Audio_Output");
        modules.push_back(std::string("module-pipe-source source_name=") + BoxSoundServer::kSourceName +
                          " file=" + fifo + " format=s16le rate=8000 channels=2 source_properties=\"device.description='" +
                          BoxSoundServer::kDescription + "'\"");
    }
    return modules;
}

}  // namespace

// The FIFO path is built the same way here and in the module list, so both name one file.
BoxSoundServer::BoxSoundServer(const std::string& folder, bool withBox)
    : server_(folder, BoxModules(withBox, folder + "/quarn.fifo")), folder_(folder) {
    if (!server_.started()) return;
    const std::string fifo = folder + "/quarn.fifo";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // With withBox false, the configuration written here lists no box mixer.
    setMixerListed(withBox);
    if (withBox) {
        // The server holds the FIFO open for reading, so this does not block.
        while ((fifo_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Opening a FIFO write-only without blocking fails while no reader has it, hence the
        // retries. On timeout fifo_ stays -1, so feed and unread fail, and why() reports this
        // message ahead of the server's.
        if (fifo_ < 0) why_ = "cannot open the box's FIFO";
    }
}

BoxSoundServer::~BoxSoundServer() {
    if (fifo_ >= 0) ::close(fifo_);
    // Only a started server ran setMixerListed, so only then was ALSA_CONFIG_PATH set.
    if (server_.started()) ::unsetenv("ALSA_CONFIG_PATH");
}

bool BoxSoundServer::feed(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Stops once all bytes are written, when there is no FIFO, or after ten seconds. An empty byte
    // list returns true even without a FIFO.
    while (fifo_ >= 0 && done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::write(fifo_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            // The pipe is full until the server reads on.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return done == bytes.size();
}

void BoxSoundServer::setMixerListed(bool listed) {
    // ALSA reads its configuration again when the list of files changes, so each state
    // has a file of its own.
    const std::string alsaConfig = folder_ + (listed ? "/alsa-with-box.conf" : "/alsa.conf");
    std::ofstream config(alsaConfig);
    // The system configuration is included first. With the box listed, its control is added on top
    // as a pulse control bound to this server's socket, sink and source.
    config << "</usr/share/alsa/alsa.conf>\n";
    if (listed)
        config << "ctl." << kMixerName << " {\n  type pulse\n  server \"unix:" << server_.socket() << "\"\n  sink \""
               << kSinkName << "\"\n  source \"" << kSourceName << "\"\n  hint.description \"" << kDescription
               << "\"\n}\n";
    config.close();
    ::setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
}

int32_t BoxSoundServer::unread() const {
    int n = 0;
    // FIONREAD on a pipe reports the bytes waiting to be read; -1 means no FIFO or a failed query.
    if (fifo_ < 0 || ::ioctl(fifo_, FIONREAD, &n) != 0) return -1;
    return n;
}

std::string BoxSoundServer::pactl(const std::string& arguments) const {
    // The command runs through a shell with stderr merged in, so arguments are shell syntax and
    // error text is returned too. A failed popen yields an empty string.
    const std::string command = "PULSE_SERVER=unix:" + server_.socket() + " pactl " + arguments + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 256> chunk{};
        while (size_t n = std::fread(chunk.data(), 1, chunk.size(), p)) out.append(chunk.data(), n);
        ::pclose(p);
    }
    return out;
}

}  // namespace platform::wavein::testing
