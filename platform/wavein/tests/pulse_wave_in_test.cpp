// Recording through a private PulseAudio server: the device list, byte-exact capture
// from the box's input into one-second buffers, the partial buffer at a stop, and
// devices that cannot be opened.
#include "platform/wavein/pulse_wave_in.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/eventloop/glib_event_loop.h"
#include "platform/wavein/tests/box_sound_server.h"

// libpulse publishes its internal locks with atomics built without the race
// checker's instrumentation; thread-sanitizer builds are told so.
extern "C" const char* __tsan_default_suppressions() {
    // Matches the libpulse libraries by file name, so thread-sanitizer ignores races reported
    // inside them.
    return "race:libpulsecommon-16.1.so\nrace:libpulse.so.0\n";
}

namespace platform::wavein {
namespace {

using testing::BoxSoundServer;
using testing::SoundPattern;

// Each test gets a fresh private server with the box attached and its own GLib loop. server is
// declared first, so it starts before the loop and stops after it.
class PulseWaveInTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A server that did not start skips the test with its reason instead of failing it.
        if (!server.started()) GTEST_SKIP() << server.why();
    }
    static std::string Folder() {
        // The folder name holds the process id and test name, and old contents are removed, so
        // runs and tests do not share FIFO or configuration files.
        const auto folder = std::filesystem::path(::testing::TempDir()) /
                            ("wavein_" + std::to_string(::getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return folder.string();
    }
    BoxSoundServer server{Folder()};
    GlibEventLoop loop;
};

TEST_F(PulseWaveInTest, ListsInputDevicesByProductNameWithoutOutputMonitors) {
    PulseWaveInSystem system;
    const std::vector<WaveInDevice> devices = system.devices();
    // Two sources: the room tone and the box's input. The null sink's monitor is left out.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].key, BoxSoundServer::kRoomName);
    EXPECT_EQ(devices[1].key, BoxSoundServer::kSourceName);
    EXPECT_EQ(devices[1].name, BoxSoundServer::kDescription);
}

TEST_F(PulseWaveInTest, CapturesTheBoxInputByteForByteIntoFullBuffersThenThePartialOne) {
    PulseWaveIn device(loop);
    std::vector<uint8_t> captured;
    std::vector<size_t> sizes;
    // Device 1 is the box's source. The box feeds 8000 Hz, two channels of 16 bits, so each
    // 32000-byte buffer holds one second.
    device.open(
        1, WaveFormat{2, 8000, 16},
        [&](WaveBuffer& buffer) {
            captured.insert(captured.end(), buffer.data.begin(), buffer.data.begin() + buffer.recorded);
            sizes.push_back(buffer.recorded);
        },
        {});
    std::vector<WaveBuffer> buffers(4, WaveBuffer{std::vector<uint8_t>(32000), 0});
    for (WaveBuffer& b : buffers) device.addBuffer(b);
    device.start();

    // Buffers one and two fill to 32000 bytes, the third gets 12000, and the fourth none.
    const std::vector<uint8_t> pattern = SoundPattern(2 * 32000 + 12000);
    ASSERT_TRUE(server.feed(pattern));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Pumping runs the posted tasks that deliver full buffers; only the two full ones can arrive
    // before the stop.
    loop.waitPumping([&] { return sizes.size() >= 2 || std::chrono::steady_clock::now() > deadline; }, 10);
    ASSERT_EQ(sizes.size(), 2u);
    // The FIFO is drained before reset, so the trailing 12000 bytes reach the partial buffer
    // instead of being lost with the stopped stream.
    while (server.unread() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // What the server read reaches the stream within a fragment.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // reset hands back the partial third buffer; the untouched fourth is not returned.
    device.reset();
    device.close();
    EXPECT_EQ(sizes, (std::vector<size_t>{32000, 32000, 12000}));
    EXPECT_TRUE(captured == pattern) << "captured " << captured.size() << " bytes";
    // Nothing more arrives after the stop.
    loop.pumpOnce();
    EXPECT_EQ(sizes.size(), 3u);
}

TEST_F(PulseWaveInTest, AMissingDeviceFailsToOpenByIdOrKey) {
    PulseWaveIn device(loop);
    // Only two sources exist, so index 7 is past the end, -1 is negative, and webcam is no key in
    // the list.
    EXPECT_THROW(device.open(7, WaveFormat{2, 8000, 16}, {}, {}), WaveInError);
    EXPECT_THROW(device.open(-1, WaveFormat{2, 8000, 16}, {}, {}), WaveInError);
    EXPECT_THROW(device.open(std::string("webcam"), WaveFormat{2, 8000, 16}, {}, {}), WaveInError);
    // Each failure throws before any state is kept, so the device stays closed and start refuses.
    EXPECT_FALSE(device.isOpen());
    EXPECT_THROW(device.start(), WaveInError);
}

TEST(PulseWaveInWithoutServer, NoSoundServerMeansNoDevicesAndAFailedOpen) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "wavein_no_server";
    std::filesystem::create_directories(folder);
    ::setenv("PULSE_SERVER", ("unix:" + (folder / "nothing-here").string()).c_str(), 1);
    GlibEventLoop loop;
    PulseWaveInSystem system;
    EXPECT_TRUE(system.devices().empty());
    PulseWaveIn device(loop);
    // With no sources listed, index 0 is out of range, and open throws before trying to connect.
    EXPECT_THROW(device.open(0, WaveFormat{2, 8000, 16}, {}, {}), WaveInError);
    ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace platform::wavein
