// Call recording: finds the box's sound device and mixer, routes the mixer for
// recording or playing, and records a call into an MP3 file with the recorder.
// The box's device is known by "Quarn Audio" in its name; without it nothing records
// (never the PC's own microphone) and no mixer is touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/recording/audio_recorder.h"
#include "host/recording/box_recording_switch.h"
#include "platform/mixer/mixer.h"
#include "platform/wavein/wave_in.h"

namespace halvane {

class RecordingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file a recording path names: Full gets the recording, Base is it without ".MP3".
// The extension is found without regard to case; everything else keeps its case.
struct RecordingPaths {
    std::string Base;
    std::string Full;
};
RecordingPaths RecordingFileNames(std::string_view path);

class CallRecording {
public:
    static constexpr const char* kDeviceMark = "Quarn Audio";
    static constexpr uint32_t kFullVolume = 65536;
    static constexpr int32_t kSettleMs = 1000;
    static constexpr int32_t kNotFound = -1;

    struct Services {
        platform::wavein::WaveInSystem& waveIns;
        platform::mixer::MixerSystem& mixers;
        BoxRecordingSwitch& box;
        TAudioRecord& recorder;
        // Page path -> native path; with mustExist each folder on the way is found in any
        // letter case. Throws when the page path names none.
        std::function<std::filesystem::path(std::string_view, bool mustExist)> nativePath;
        // Blocks the thread: nothing else runs meanwhile.
        std::function<void(int32_t ms)> sleepMs;
        std::function<void(std::string_view)> statusText;
    };

    explicit CallRecording(Services services);

    // Sets up the recorder as every call recording needs it (8 kHz 16-bit stereo MP3 file).
    static void ConfigureRecorder(TAudioRecord& recorder);

    void DetectBoxAudio();
    // mixerKey: the mixer's key (MixerDeviceKey for the box's).
    void SetMixerMute(const std::string& mixerKey, uint8_t kind, uint8_t value);
    void SetRecordRoute();
    void SetPlayRoute();
    // Throws RecordingError (or the recorder's error) when nothing can be recorded; the
    // box's recording switch is off and the play route restored by then. While a call
    // is recorded a start is refused and the running recording stays as it is.
    void StartCallRecording(std::string_view path);
    // Throws when the recording it ends could not be started or failed on the way.
    void StopCallRecording();

    // Positions in the device lists when last found, as the box link reports them; the
    // keys hold on to the devices themselves while others come and go.
    int32_t WaveInDeviceId = kNotFound;
    std::string WaveInDeviceKey;
    int32_t MixerDeviceIndex = kNotFound;
    std::string MixerDeviceKey;
    int32_t SpeakerDest = 0;
    int32_t WaveLine = 0;
    int32_t CaptureDest = 0;
    int32_t MicLine = 0;

private:
    // The box's wave-in device, now; false when it is not there.
    bool findBoxWaveIn();
    // Looks the box's mixer and its lines up; its name, or none when there is no such mixer.
    std::optional<std::string> detectMixer();
    // The native file a recording path names: its folders found in any letter case, its
    // own name as written.
    std::filesystem::path recordingFile(std::string_view path);
    void route(bool withMicrophone);
    void switchBoxOff();

    Services s_;
    bool startFailed_ = false;
};

}  // namespace halvane
