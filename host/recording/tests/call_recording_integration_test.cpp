// Calls recorded end to end on a private PulseAudio server: the box's input is fed from
// a FIFO, its mixer is reached through ALSA's PulseAudio plug-in, the room microphone
// hears a tone of its own, and what comes out is checked byte for byte (WAV) or by a
// decoder that tells the box's tones from the room's (MP3).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>

#include "host/recording/call_recording.h"
#include "platform/eventloop/glib_event_loop.h"
#include "platform/mixer/alsa_mixer.h"
#include "platform/mp3encoder/lame_shim.h"
#include "platform/mp3encoder/tests/call_recording_expectations.h"
#include "platform/ui/doubles/recording_message_box.h"
#include "platform/wavein/pulse_wave_in.h"
#include "platform/wavein/tests/box_sound_server.h"

// ThreadSanitizer reads this hook for its suppressions: each newline-separated entry stops race
// reports whose frames lie in the named PulseAudio client library, so the reports left come from
// the code under test.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon-16.1.so\nrace:libpulse.so.0\n";
}

namespace halvane {
namespace {

using platform::mp3encoder::testing::DescribeMp3;
using platform::mp3encoder::testing::ReadFileBytes;
using platform::wavein::testing::BoxSoundServer;
using Clock = std::chrono::steady_clock;

// The box switch always reports the box attached and logs each SetRecording call as one flag, true
// only when both arguments are; {true, false} then means switched on at the start and off at the
// end.
class AttachedBox : public BoxRecordingSwitch {
public:
    bool BoxAttached() const override { return true; }
    bool SetRecording(bool a, bool b) override {
        switches.push_back(a && b);
        return true;
    }
    std::vector<bool> switches;
};

constexpr double kLeftHz = 1000;
constexpr double kRightHz = 400;
// This is the peak of each sine in 16-bit units. The checks need each decoded box tone above half
// of it and the room's tone below 200.
constexpr double kBoxAmplitude = 9000;

// The box's sound: kLeftHz on the left, kRightHz on the right.
std::vector<uint8_t> ToneSeconds(int seconds) {
    std::vector<uint8_t> bytes;
    // Each frame is 16-bit little-endian stereo at 8000 frames a second, left sample first, so one
    // second is 8000 × 2 channels × 2 bytes = 32000 bytes.
    for (int i = 0; i < 8000 * seconds; ++i) {
        for (double hz : {kLeftHz, kRightHz}) {
            // Sample i falls at i/8000 s. At i = 2 the left channel is 9000·sin(2π·1000·2/8000) =
            // 9000·sin(π/2) = 9000, and the cast to int16_t truncates toward zero.
            const auto v = static_cast<int16_t>(kBoxAmplitude * std::sin(2 * M_PI * hz * i / 8000.0));
            bytes.push_back(static_cast<uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
    }
    return bytes;
}

// The file holds the box's tones and nothing of the room's.
void ExpectTheBoxAndNotTheRoom(const platform::mp3encoder::testing::Mp3Facts& facts) {
    using platform::mp3encoder::testing::ToneAmplitude;
    const int64_t pastEncoderDelay = 1200;
    // The left tone must come out on channel 0 and the right tone on channel 1, so a swapped or
    // mono-mixed recording fails here.
    EXPECT_GT(ToneAmplitude(facts, 0, kLeftHz, pastEncoderDelay), kBoxAmplitude / 2);
    EXPECT_GT(ToneAmplitude(facts, 1, kRightHz, pastEncoderDelay), kBoxAmplitude / 2);
    // The room tone is checked on both channels, so room sound leaking into either one fails the
    // test.
    for (int32_t channel : {0, 1})
        EXPECT_LT(ToneAmplitude(facts, channel, BoxSoundServer::kRoomToneHz, pastEncoderDelay), 200) << channel;
}

std::filesystem::path Folder() {
    // The folder is named by process id and wiped before use, so parallel test processes don't
    // share it and files from an earlier run can't pass the checks.
    const auto folder = std::filesystem::path(::testing::TempDir()) / ("call_recording_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

class CallRecordingOnPulseAudio : public ::testing::Test {
protected:
    // folder is declared before server, so Folder() has already run when server is built from its
    // path. withBox false starts the server without the box's input.
    explicit CallRecordingOnPulseAudio(bool withBox = true) : server(folder.string(), withBox) {
        CallRecording::ConfigureRecorder(recorder);
        // Because this is assigned after ConfigureRecorder, OnData ends up only counting delivered
        // buffers, which WaitForSeconds treats as seconds.
        recorder.OnData = [this](const void*, int32_t) { ++seconds; };
    }
    void SetUp() override {
        // When the private server could not be started, the test is skipped with its reason
        // instead of failing.
        if (!server.started()) GTEST_SKIP() << server.why();
    }
    // Pumps the loop until n one-second buffers have been delivered (at most 10 s).
    void WaitForSeconds(int32_t n) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // The wait also ends at the deadline, so a stalled stream shows up as a failed count in
        // the test, not as a hang.
        loop.waitPumping([&] { return seconds >= n || Clock::now() > deadline; }, 10);
    }
    // What the server read from the FIFO reaches the stream within a fragment.
    void LetTheServerCatchUp() {
        // First the loop drains whatever the server has not yet read from the FIFO, for at most 5
        // s.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (server.unread() > 0 && Clock::now() < deadline) loop.pumpOnce();
        // Then it pumps another 300 ms, so bytes the server has read travel through the stream to
        // the recorder before a stop.
        const auto settled = Clock::now() + std::chrono::milliseconds(300);
        loop.waitPumping([&] { return Clock::now() > settled; }, 10);
    }

    std::filesystem::path folder = Folder();
    BoxSoundServer server;
    platform::GlibEventLoop loop;
    platform::wavein::PulseWaveInSystem waveIns;
    platform::wavein::PulseWaveIn device{loop};
    platform::mixer::AlsaMixerSystem mixers;
    platform::mp3encoder::LameShim lame;
    platform::ui::RecordingMessageBoxService boxes;
    AttachedBox box;
    TAudioRecord recorder{device, lame, boxes, "Marlo话务秘书"};
    int32_t seconds = 0;
    // What happens on the server while the start pauses.
    std::function<void()> duringPause;
    // The path mapper returns the page path unchanged. The pause hook runs duringPause instead of
    // sleeping, and status text is dropped. calls is declared last because it holds all the
    // members above.
    CallRecording calls{{waveIns, mixers, box, recorder,
                         [](std::string_view p, bool) { return std::filesystem::path(std::string(p)); },
                         [this](int32_t) {
                             if (duringPause) duringPause();
                         },
                         [](std::string_view) {}}};
};

TEST_F(CallRecordingOnPulseAudio, RecordsTheBoxInputToAnMp3FileAPlayerDecodes) {
    calls.DetectBoxAudio();
    // Index 1 is the box's input, not the room microphone at index 0.
    EXPECT_EQ(calls.WaveInDeviceId, 1);  // not the room microphone, device 0
    ASSERT_NE(calls.MixerDeviceIndex, CallRecording::kNotFound);
    // The box source is muted before the start, so the unmute check below shows it was the record
    // route that unmuted it.
    server.pactl(std::string("set-source-mute ") + BoxSoundServer::kSourceName + " 1");

    calls.StartCallRecording((folder / "06E_1").string());
    ASSERT_TRUE(recorder.Active());
    // The record route unmuted the box's microphone, or the file would hold silence.
    EXPECT_NE(server.pactl(std::string("get-source-mute ") + BoxSoundServer::kSourceName).find("no"),
              std::string::npos);
    ASSERT_TRUE(server.feed(ToneSeconds(2)));
    WaitForSeconds(2);
    // Exactly two seconds are expected, since only two seconds of tone were fed; a third buffer
    // would mean sound from elsewhere.
    EXPECT_EQ(seconds, 2);
    calls.StopCallRecording();
    EXPECT_EQ(box.switches, (std::vector<bool>{true, false}));

    // The path was given without an extension, and the file is written with ".MP3" added.
    const auto facts = DescribeMp3(ReadFileBytes((folder / "06E_1.MP3").string()));
    ASSERT_TRUE(facts.decoded) << facts.error;
    ASSERT_FALSE(facts.frames.empty());
    ExpectCallRecordingFormat(facts);
    // Two seconds at 8000 Hz gives 16000 samples per channel. The upper bound allows up to three
    // extra 576-sample MP3 granules of encoder padding.
    EXPECT_GE(facts.samplesPerChannel, 16000);
    EXPECT_LE(facts.samplesPerChannel, 16000 + 3 * 576);
    ExpectTheBoxAndNotTheRoom(facts);
}

TEST_F(CallRecordingOnPulseAudio, AWavRecordingHoldsExactlyWhatTheBoxSent) {
    recorder.OutType = TOutType::WAVFileStream;
    recorder.FileName = (folder / "exact").string();
    // The pattern is 38000 bytes: one full 32000-byte second plus 6000 bytes that never fill a
    // second. So the check also shows that the partial tail is written on stop.
    const std::vector<uint8_t> pattern = platform::wavein::testing::SoundPattern(32000 + 6000);
    // This records straight from input 1, the box, to a WAV file, bypassing CallRecording.
    recorder.StartRecording(1);
    ASSERT_TRUE(server.feed(pattern));
    WaitForSeconds(1);
    LetTheServerCatchUp();
    recorder.StopRecording();
    const std::vector<uint8_t> file = ReadFileBytes((folder / "exact.wav").string());
    // A 44-byte WAV header comes first, then the fed bytes unchanged.
    ASSERT_EQ(file.size(), 44 + pattern.size());
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), file.begin() + 44));
}

// Ways the box's input goes mid-call.
struct InputLoss {
    // This becomes the instance's test name through the name generator in
    // INSTANTIATE_TEST_SUITE_P.
    const char* name;
    std::function<void(BoxSoundServer&)> happen;
};

class LosingTheInputMidCall : public CallRecordingOnPulseAudio, public ::testing::WithParamInterface<InputLoss> {};

TEST_P(LosingTheInputMidCall, EndsTheRecordingThereAndItsEndReportsIt) {
    calls.DetectBoxAudio();
    calls.StartCallRecording((folder / "cut").string());
    ASSERT_TRUE(server.feed(ToneSeconds(1)));
    WaitForSeconds(1);
    // One full second is in the file before the input is lost, which is what the 8000-sample
    // bounds below measure.
    LetTheServerCatchUp();
    // The input may not be swapped for the room microphone, which would fill a second
    // within a second.
    GetParam().happen(server);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The wait ends when the device closes, when a second second arrives (meaning another input
    // took over), or after 10 s.
    loop.waitPumping([&] { return !device.isOpen() || seconds >= 2 || Clock::now() > deadline; }, 10);
    EXPECT_FALSE(device.isOpen());
    // After losing its input the recorder is still active. The failure surfaces only at the stop,
    // which throws RecorderError yet still switches the box off.
    EXPECT_TRUE(recorder.Active());
    EXPECT_THROW(calls.StopCallRecording(), RecorderError);
    EXPECT_EQ(box.switches, (std::vector<bool>{true, false}));

    const auto facts = DescribeMp3(ReadFileBytes((folder / "cut.MP3").string()));
    ASSERT_TRUE(facts.decoded) << facts.error;
    ExpectCallRecordingFormat(facts);
    EXPECT_GE(facts.samplesPerChannel, 8000);
    EXPECT_LE(facts.samplesPerChannel, 8000 + 3 * 576);
    ExpectTheBoxAndNotTheRoom(facts);
}

// The empty prefix leaves the instance names as the suite name plus each InputLoss name.
INSTANTIATE_TEST_SUITE_P(
    , LosingTheInputMidCall,
    ::testing::Values(InputLoss{"TheBoxIsUnplugged", [](BoxSoundServer& s) { s.pactl("unload-module module-pipe-source"); }},
                      InputLoss{"TheSoundServerDies", [](BoxSoundServer& s) { ::kill(s.pid(), SIGKILL); }}),
    [](const ::testing::TestParamInfo<InputLoss>& info) { return std::string(info.param.name); });

TEST_F(CallRecordingOnPulseAudio, TheBoxGoingDuringThePauseFailsTheStartEvenWhenAnotherInputTakesItsPlace) {
    calls.DetectBoxAudio();
    // This runs from the pause hook, after the box has been switched on but before the input is
    // opened.
    duringPause = [this] {
        server.pactl("unload-module module-pipe-source");
        // A webcam's microphone plugged in meanwhile lands where the box was in the list.
        server.pactl("load-module module-sine-source source_name=webcam rate=8000 frequency=700");
    };
    // The start is refused even though index 1 still names an input, as the next line confirms.
    EXPECT_THROW(calls.StartCallRecording((folder / "gone").string()), platform::wavein::WaveInError);
    EXPECT_EQ(waveIns.devices().at(1).key, "webcam");
    EXPECT_FALSE(recorder.Active());
    EXPECT_FALSE(std::filesystem::exists(folder / "gone.MP3"));
    // The box was switched on for the start and back off when the start failed.
    EXPECT_EQ(box.switches, (std::vector<bool>{true, false}));
    // After a failed start, the stop reports that no recording is running.
    EXPECT_THROW(calls.StopCallRecording(), RecordingError);
}

TEST_F(CallRecordingOnPulseAudio, ABoxSoundCardListedAfterTheBoxIsFoundAndRoutedAtTheStart) {
    // The box's mixer is hidden from the listing during detection and shown again just before the
    // start.
    server.setMixerListed(false);
    calls.DetectBoxAudio();
    ASSERT_EQ(calls.MixerDeviceIndex, CallRecording::kNotFound);
    // The source is muted, so a start that failed to find and route the late mixer would record
    // silence and fail the tone checks.
    server.pactl(std::string("set-source-mute ") + BoxSoundServer::kSourceName + " 1");
    server.setMixerListed(true);

    calls.StartCallRecording((folder / "late").string());
    EXPECT_NE(calls.MixerDeviceIndex, CallRecording::kNotFound);
    EXPECT_EQ(calls.MixerDeviceKey, BoxSoundServer::kMixerName);
    ASSERT_TRUE(server.feed(ToneSeconds(1)));
    WaitForSeconds(1);
    calls.StopCallRecording();
    // A muted input would have recorded silence.
    const auto facts = DescribeMp3(ReadFileBytes((folder / "late.MP3").string()));
    ASSERT_TRUE(facts.decoded) << facts.error;
    ExpectTheBoxAndNotTheRoom(facts);
}

class WithoutTheBox : public CallRecordingOnPulseAudio {
protected:
    // The server starts without the box's input, so detection finds neither device nor mixer.
    WithoutTheBox() : CallRecordingOnPulseAudio(false) {}
};

TEST_F(WithoutTheBox, NothingIsRecorded) {
    calls.DetectBoxAudio();
    EXPECT_EQ(calls.WaveInDeviceId, CallRecording::kNotFound);
    EXPECT_EQ(calls.MixerDeviceIndex, CallRecording::kNotFound);
    EXPECT_THROW(calls.StartCallRecording((folder / "x").string()), RecordingError);
    EXPECT_FALSE(std::filesystem::exists(folder / "x.MP3"));
    // The box is never switched, because the start is refused before reaching it.
    EXPECT_TRUE(box.switches.empty());
}

}  // namespace
}  // namespace halvane
