// Call recording over doubles: finding the box's device and lines, the routes as an
// operation log, the start and stop order, the file names, and the refusals.
#include "host/recording/call_recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/mixer/fake_mixer.h"
#include "platform/mp3encoder/tests/fake_lame.h"
#include "platform/paths/page_path_mapper.h"
#include "platform/ui/doubles/recording_message_box.h"
#include "platform/wavein/fake_wave_in.h"

namespace halvane {
namespace {

using platform::mixer::ComponentType;
using platform::mixer::FakeMixerSystem;
using platform::mixer::MixerDestination;

// One log for everything the recording touches, so the order shows.
struct Log {
    // Box switches and pause-hook calls go into this one vector, so their relative order can be
    // checked.
    std::vector<std::string> lines;
};

// The attached flag is toggled by tests. SetRecording logs "box" followed by both flags as digits,
// so (true, true) becomes "box 11".
class FakeBox : public BoxRecordingSwitch {
public:
    explicit FakeBox(Log& log) : log_(log) {}
    bool attached = true;
    bool BoxAttached() const override { return attached; }
    bool SetRecording(bool a, bool b) override {
        log_.lines.push_back("box " + std::to_string(a) + std::to_string(b));
        return true;
    }

private:
    Log& log_;
};

// The box's mixer has speakers as destination 0, with the wave line at 0 and the microphone line
// at 1, and capture as destination 1, with the microphone line at 0.
FakeMixerSystem::Device BoxMixer() {
    FakeMixerSystem::Device d;
    d.key = "quarn";
    d.name = "USB Quarn Audio Device";
    d.destinations = {
        MixerDestination{"扬声器", ComponentType::DST_SPEAKERS,
                         {{"波形", ComponentType::SRC_WAVEOUT}, {"麦克风", ComponentType::SRC_MICROPHONE}}},
        MixerDestination{"捕获", ComponentType::DST_WAVEIN, {{"麦克风", ComponentType::SRC_MICROPHONE}}}};
    // Mutes are keyed by {destination, line}, where line -1 is the destination's own control.
    // Everything starts muted except the capture destination itself.
    d.mutes = {{{0, -1}, true}, {{0, 0}, true}, {{0, 1}, true}, {{1, -1}, false}, {{1, 0}, true}};
    return d;
}

class CallRecordingTest : public ::testing::Test {
protected:
    CallRecordingTest() {
        // The box's input sits at index 1 behind the room microphone.
        waveIns.inputs = {{"room_mic", "Built-in Microphone"}, {"quarn_in", "USB Quarn Audio Device"}};
        // The box's mixer sits at index 1 behind a card with no destinations.
        mixers.installed = {{"hw:CARD=PCH", "HDA Intel PCH", {}, {}}, BoxMixer()};
        CallRecording::ConfigureRecorder(recorder);
    }
    // The pause hook logs how many device calls happened so far. "input calls 0" means the input
    // was not touched before the pause ended.
    CallRecording::Services services() {
        return {waveIns,
                mixers,
                box,
                recorder,
                [](std::string_view page, bool) { return std::filesystem::path(std::string(page)); },
                [this](int32_t ms) {
                    // Whatever the loop would run meanwhile must wait: the input stays untouched.
                    log.lines.push_back("sleep " + std::to_string(ms) + " input calls " +
                                        std::to_string(device.log.size()));
                },
                [this](std::string_view text) { status = text; }};
    }
    // The mixer log since the last call.
    std::vector<std::string> MixerOps() {
        // Swapping empties the fake's log, so each call returns only the operations since the
        // previous one.
        std::vector<std::string> ops;
        ops.swap(mixers.log);
        return ops;
    }

    Log log;
    FakeBox box{log};
    platform::wavein::FakeWaveInSystem waveIns;
    FakeMixerSystem mixers;
    platform::wavein::FakeWaveIn device;
    platform::mp3encoder::testing::FakeLame lame;
    platform::ui::RecordingMessageBoxService boxes;
    TAudioRecord recorder{device, lame, boxes, "t"};
    // This is declared after every member that services() refers to, so they exist when it is
    // built.
    CallRecording calls{services()};
    std::string status;
};

TEST_F(CallRecordingTest, DetectsTheBoxDeviceMixerAndLines) {
    calls.DetectBoxAudio();
    EXPECT_EQ(calls.WaveInDeviceId, 1);
    EXPECT_EQ(calls.WaveInDeviceKey, "quarn_in");
    EXPECT_EQ(calls.MixerDeviceIndex, 1);
    EXPECT_EQ(calls.MixerDeviceKey, "quarn");
    EXPECT_EQ(calls.SpeakerDest, 0);
    EXPECT_EQ(calls.WaveLine, 0);
    EXPECT_EQ(calls.CaptureDest, 1);
    EXPECT_EQ(calls.MicLine, 0);
    // Detection reports the found input's display name through the status callback.
    EXPECT_EQ(status, "USB Quarn Audio Device");
}

TEST_F(CallRecordingTest, DestinationAndLineNamesFollowTheMatchingRules) {
    auto& d = mixers.installed[1].destinations;
    d = {MixerDestination{"扬声器X", ComponentType::DST_SPEAKERS, {{"波形", ComponentType::SRC_WAVEOUT}}},
         MixerDestination{"扬声器", ComponentType::DST_SPEAKERS,
                          {{"波形", ComponentType::SRC_WAVEOUT}, {"x", ComponentType::Other},
                           {"波形", ComponentType::SRC_WAVEOUT}}},
         MixerDestination{"My Wave In 2", ComponentType::DST_WAVEIN, {{"麦克风", ComponentType::SRC_MICROPHONE}}},
         MixerDestination{"捕获", ComponentType::DST_WAVEIN,
                          {{"y", ComponentType::Other}, {"麦克风", ComponentType::SRC_MICROPHONE}}}};
    calls.DetectBoxAudio();
    EXPECT_EQ(calls.SpeakerDest, 1);
    EXPECT_EQ(calls.WaveLine, 2);
    // "My Wave In 2" has the wave-in type, but "捕获" at index 3 is expected, and the microphone is
    // found past the "y" line.
    EXPECT_EQ(calls.CaptureDest, 3);
    EXPECT_EQ(calls.MicLine, 1);
}

TEST_F(CallRecordingTest, NoBoxDeviceKeepsTheEarlierIdsAndNoMixerStopsAfterTheInputStep) {
    calls.DetectBoxAudio();
    waveIns.inputs = {{"room_mic", "Built-in Microphone"}};
    mixers.installed.resize(1);
    // The box input and mixer are now both gone, yet the second detection keeps ids 1 and 1 from
    // the first.
    calls.DetectBoxAudio();
    EXPECT_EQ(calls.WaveInDeviceId, 1);
    EXPECT_EQ(calls.MixerDeviceIndex, 1);

    CallRecording fresh(services());
    // A name containing "Quarn Audio" is enough to match, so this input at index 0 is taken.
    waveIns.inputs = {{"x", "X Quarn Audio"}};
    mixers.installed.clear();
    MixerOps();
    fresh.DetectBoxAudio();
    EXPECT_EQ(fresh.WaveInDeviceId, 0);
    EXPECT_EQ(fresh.MixerDeviceIndex, CallRecording::kNotFound);
    // With no mixer found, detection does not touch the mixer at all.
    EXPECT_TRUE(MixerOps().empty());
}

TEST_F(CallRecordingTest, TheRecordRouteUnmutesTheMicrophoneAndThePlayRouteDoesNot) {
    calls.DetectBoxAudio();
    MixerOps();
    calls.SetRecordRoute();
    // Ops read "volume dest/line left right mute=" and "mute dest/line value". The play route sets
    // speaker volumes muted, then unmutes the wave line and speakers, then sets capture-mic volume
    // muted.
    const std::vector<std::string> playPart = {
        "open quarn", "volume 0/0 65536 65536 mute=1", "volume 0/-1 65536 65536 mute=1",
        "open quarn", "mute 0/0 0",  // wave out: the speakers' wave line
        "open quarn", "mute 0/-1 0",  // the speakers themselves
        "open quarn", "volume 1/0 65536 65536 mute=1"};
    std::vector<std::string> record = playPart;
    record.insert(record.end(), {"open quarn", "mute 0/1 0"});  // the first microphone line in search order
    EXPECT_EQ(MixerOps(), record);

    // The fake now holds the mutes the record route changed. Restoring them runs the play route
    // from the same starting state.
    mixers.installed[1] = BoxMixer();
    calls.SetPlayRoute();
    EXPECT_EQ(MixerOps(), playPart);
}

TEST_F(CallRecordingTest, RoutesDoNothingWithoutTheBoxOrItsMixer) {
    calls.DetectBoxAudio();
    MixerOps();
    // A detached box makes both routes do nothing, even with a mixer known.
    box.attached = false;
    calls.SetRecordRoute();
    calls.SetPlayRoute();
    EXPECT_TRUE(MixerOps().empty());

    box.attached = true;
    // Without a detection there is no mixer index, and the route does nothing.
    CallRecording unknown(services());
    unknown.SetRecordRoute();
    EXPECT_TRUE(MixerOps().empty());
}

TEST_F(CallRecordingTest, RoutesStayOnTheBoxMixerWhileOtherCardsComeAndGo) {
    calls.DetectBoxAudio();
    // A headset plugged in after the box takes the box mixer's old position.
    mixers.installed.insert(mixers.installed.begin() + 1, {"hw:CARD=Headset", "USB Headset", BoxMixer().destinations,
                                                           BoxMixer().mutes});
    MixerOps();
    calls.SetPlayRoute();
    const std::vector<std::string> ops = MixerOps();
    ASSERT_FALSE(ops.empty());
    for (const std::string& op : ops)
        if (op.rfind("open ", 0) == 0) EXPECT_EQ(op, "open quarn");

    // The box's card goes: nothing else is touched in its place.
    mixers.installed.pop_back();
    calls.SetRecordRoute();
    // The record route only attempts to open "quarn", even though another card with the same lines
    // now exists.
    for (const std::string& op : MixerOps()) EXPECT_EQ(op, "open quarn");
}

TEST_F(CallRecordingTest, TheBoxMixerIsLookedUpAgainAtEachStart) {
    const auto box = mixers.installed[1];
    mixers.installed.pop_back();
    calls.DetectBoxAudio();
    EXPECT_EQ(calls.MixerDeviceIndex, CallRecording::kNotFound);
    // The box's mixer comes back at index 2, behind two other cards.
    mixers.installed = {{"hw:CARD=Webcam", "USB Webcam", {}, {}}, {"hw:CARD=PCH", "HDA Intel PCH", {}, {}}, box};
    MixerOps();
    calls.StartCallRecording((std::filesystem::path(::testing::TempDir()) / "call_recording_late").string());
    EXPECT_EQ(calls.MixerDeviceIndex, 2);
    EXPECT_EQ(calls.MixerDeviceKey, "quarn");
    // The mixer was found by key at the start and the record route reached it.
    EXPECT_EQ(MixerOps().back(), "mute 0/1 0");  // the record route reached the box's microphone
    calls.StopCallRecording();
}

TEST_F(CallRecordingTest, SetMixerMuteTakesTheFirstLineOfEachKindAndIgnoresWhatIsMissing) {
    // Kind 0 is the speakers destination's own mute, kind 1 its microphone line and kind 2 its
    // wave line.
    const std::pair<uint8_t, std::string> kinds[] = {
        {0, "mute 0/-1 1"}, {1, "mute 0/1 1"}, {2, "mute 0/0 1"}};
    for (const auto& [kind, op] : kinds) {
        MixerOps();
        calls.SetMixerMute("quarn", kind, 1);
        EXPECT_EQ(MixerOps(), (std::vector<std::string>{"open quarn", op})) << int(kind);
    }
    // The speakers destination has no line-in line, so only the open is logged.
    calls.SetMixerMute("quarn", 3, 1);  // no line-in line
    EXPECT_EQ(MixerOps(), std::vector<std::string>{"open quarn"});
    calls.SetMixerMute("gone", 0, 1);  // no such mixer
    EXPECT_EQ(MixerOps(), std::vector<std::string>{"open gone"});
    // With its mute control gone, the next call must still return normally.
    mixers.installed[1].mutes.erase({0, -1});  // no mute control
    calls.SetMixerMute("quarn", 0, 0);
    mixers.installed.clear();
    MixerOps();
    calls.SetMixerMute("quarn", 0, 0);
    // With no mixers installed, nothing is logged, not even the open.
    EXPECT_TRUE(MixerOps().empty());
}

TEST_F(CallRecordingTest, StartsInOrderWithABlockingPauseAndStopsInOrder) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "call_recording_order";
    std::filesystem::create_directories(folder);
    // A 3-byte file stands where the recording will be written.
    std::ofstream(folder / "a.MP3") << "old";
    calls.DetectBoxAudio();
    MixerOps();
    calls.StartCallRecording((folder / "a").string());
    // The old 3-byte file must be gone or replaced.
    EXPECT_FALSE(std::filesystem::exists(folder / "a.MP3") && std::filesystem::file_size(folder / "a.MP3") == 3);
    // No message box was shown, so the old file caused no prompt.
    EXPECT_TRUE(boxes.calls().empty());
    EXPECT_EQ(MixerOps().back(), "mute 0/1 0");  // the record route ran before the box switch
    // The box is switched on first, then the 1000 ms pause runs with the input not yet touched.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"box 11", "sleep 1000 input calls 0"}));
    // The input is opened by the key found in detection.
    EXPECT_EQ(device.log.front(), "open quarn_in");
    EXPECT_TRUE(recorder.Active());

    // 32000 bytes make one second of input for the fake device.
    device.fill(std::vector<uint8_t>(32000, 5));
    calls.StopCallRecording();
    EXPECT_EQ(device.log.back(), "close");
    EXPECT_EQ(log.lines.back(), "box 00");
    EXPECT_FALSE(MixerOps().empty());
    // The stop closes the input, switches the box off and routes the mixer.
    EXPECT_EQ(std::filesystem::file_size(folder / "a.MP3"), 7 * 10 + 576u);
}

TEST_F(CallRecordingTest, FileNamesFindTheExtensionInAnyCaseAndKeepTheRest) {
    const std::tuple<std::string, std::string, std::string> table[] = {
        {"C:\\rec\\abc", "C:\\rec\\abc", "C:\\rec\\abc.MP3"},
        {"C:\\Rec\\abc.mp3.bak", "C:\\Rec\\abc", "C:\\Rec\\abc.mp3"},
        {"c:\\x.Mp3", "c:\\x", "c:\\x.Mp3"},
        {"通话\\06E_1", "通话\\06E_1", "通话\\06E_1.MP3"}};
    for (const auto& [path, base, full] : table) {
        const RecordingPaths p = RecordingFileNames(path);
        EXPECT_EQ(p.Base, base) << path;
        EXPECT_EQ(p.Full, full) << path;
    }
}

TEST_F(CallRecordingTest, ThePathIsMappedAndTheFileWrittenIsTheOneDeletedFirst) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "call_recording_paths";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "rec");
    std::ofstream(folder / "rec" / "abc.mp3") << "older recording";
    CallRecording::Services s = services();
    // The mapper drops the three-character drive prefix, turns backslashes into slashes and roots
    // the rest under folder.
    s.nativePath = [&](std::string_view page, bool) {
        std::string rest(page.substr(3));
        std::replace(rest.begin(), rest.end(), '\\', '/');
        return folder / rest;
    };
    CallRecording mapped(std::move(s));
    mapped.StartCallRecording("C:\\rec\\abc.mp3.bak");
    EXPECT_TRUE(boxes.calls().empty());  // deleted first, so nothing to ask about
    mapped.StopCallRecording();
    EXPECT_EQ(std::filesystem::file_size(folder / "rec" / "abc.mp3"), 576u);
    // The file is written with the ".bak" suffix dropped from the given name.
    EXPECT_FALSE(std::filesystem::exists(folder / "rec" / "abc.mp3.bak"));
}

TEST_F(CallRecordingTest, TheFolderIsFoundInAnyCaseAndTheFileKeepsTheCaseItIsGiven) {
    const auto app = std::filesystem::path(::testing::TempDir()) / "call_recording_case" / "app";
    std::filesystem::remove_all(app.parent_path());
    std::filesystem::create_directories(app / "Rec");
    std::ofstream(app / "Rec" / "06e_1.mp3") << "another recording";
    // The mapper gets a drive table rooted at the temp folder and the app folder.
    const platform::paths::PagePathMapper mapper(platform::paths::DriveTable::withDefaults(app.parent_path()), app);
    CallRecording::Services s = services();
    s.nativePath = [&](std::string_view page, bool mustExist) {
        // When mustExist is set, the existing native path is looked up, which is what finds "Rec"
        // from "REC".
        return mustExist ? mapper.existingNativePath(page) : mapper.nativePath(page);
    };
    CallRecording mapped(std::move(s));
    mapped.StartCallRecording(mapper.appPath() + "REC\\06E_1");
    device.fill(std::vector<uint8_t>(32000, 5));
    mapped.StopCallRecording();
    EXPECT_EQ(std::filesystem::file_size(app / "Rec" / "06E_1.MP3"), 7 * 10 + 576u);
    // The older "06e_1.mp3" keeps its 17 bytes ("another recording"), and the new file is written
    // alongside it with the given case.
    EXPECT_EQ(std::filesystem::file_size(app / "Rec" / "06e_1.mp3"), 17u);
    // No "REC" folder was created beside "Rec".
    EXPECT_FALSE(std::filesystem::exists(app / "REC"));
}

TEST_F(CallRecordingTest, ASecondStartIsRefusedAndTheRunningRecordingGoesOn) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "call_recording_twice";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    calls.DetectBoxAudio();
    calls.StartCallRecording((folder / "first").string());
    const std::vector<std::string> before = log.lines;
    MixerOps();
    // The second start is refused before it switches the box, pauses, routes or opens the input.
    EXPECT_THROW(calls.StartCallRecording((folder / "second").string()), RecordingError);
    EXPECT_EQ(log.lines, before);
    EXPECT_TRUE(MixerOps().empty());
    // The input is still the one opened by the first start.
    EXPECT_EQ(std::count(device.log.begin(), device.log.end(), "open quarn_in"), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "second.MP3"));
    device.fill(std::vector<uint8_t>(32000, 5));
    EXPECT_NO_THROW(calls.StopCallRecording());
    EXPECT_EQ(std::filesystem::file_size(folder / "first.MP3"), 7 * 10 + 576u);
}

TEST_F(CallRecordingTest, ARecordingWhoseEncodingFailedEndsAsAFailure) {
    calls.DetectBoxAudio();
    // The fake encoder is set to fail on call 2; the recording still runs until the stop.
    lame.failOnCall = 2;
    calls.StartCallRecording((std::filesystem::path(::testing::TempDir()) / "call_recording_failed").string());
    device.fill(std::vector<uint8_t>(32000, 5));
    // The stop reports the encoding failure, but the box is still switched off.
    EXPECT_THROW(calls.StopCallRecording(), RecorderError);
    EXPECT_EQ(log.lines.back(), "box 00");
}

TEST_F(CallRecordingTest, WithoutTheBoxDeviceNothingRecordsNotEvenThePcMicrophone) {
    calls.DetectBoxAudio();
    // The box input disappears after detection, leaving only the room microphone.
    waveIns.inputs = {{"room_mic", "Built-in Microphone"}};
    EXPECT_THROW(calls.StartCallRecording("/tmp/none"), RecordingError);
    // Nothing is opened and the box is not switched, so the room microphone never records.
    EXPECT_TRUE(device.log.empty());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_THROW(calls.StopCallRecording(), RecordingError);
}

TEST_F(CallRecordingTest, AFailedStartSwitchesTheBoxBackAndTheEndReportsIt) {
    calls.DetectBoxAudio();
    // The fake device fails its open, so the start fails after the pause.
    device.failOpen = true;
    const auto folder = std::filesystem::path(::testing::TempDir()) / "call_recording_fail";
    std::filesystem::create_directories(folder);
    EXPECT_THROW(calls.StartCallRecording((folder / "f").string()), platform::wavein::WaveInError);
    // The start failure switches the box back off.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"box 11", "sleep 1000 input calls 0", "box 00"}));
    EXPECT_FALSE(recorder.Active());
    EXPECT_FALSE(std::filesystem::exists(folder / "f.MP3"));
    EXPECT_THROW(calls.StopCallRecording(), RecordingError);
    // The failure is reported once; a stop with nothing started is fine.
    EXPECT_NO_THROW(calls.StopCallRecording());
}

}  // namespace
}  // namespace halvane
