// Call recording: finds the box's sound device and mixer, routes the mixer for
// recording or playing, and records a call into an MP3 file with the recorder.
// The box's device is known by "Quarn Audio" in its name; without it nothing records
// (never the PC's own microphone) and no mixer is touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
        // Page path -> native path; throws when it names none.
        std::function<std::filesystem::path(std::string_view)> nativePath;
        // Blocks the thread: nothing else runs meanwhile.
        std::function<void(int32_t ms)> sleepMs;
        std::function<void(std::string_view)> statusText;
    };

    explicit CallRecording(Services services);

    // Sets up the recorder as every call recording needs it (8 kHz 16-bit stereo MP3 file).
    static void ConfigureRecorder(TAudioRecord& recorder);

    void DetectBoxAudio();
    void SetMixerMute(int32_t mixerId, uint8_t kind, uint8_t value);
    void SetRecordRoute();
    void SetPlayRoute();
    // Throws RecordingError (or the recorder's error) when nothing can be recorded; the
    // box's recording switch is off and the play route restored by then.
    void StartCallRecording(std::string_view path);
    // Throws when the recording it ends could not be started or finished.
    void StopCallRecording();

    int32_t WaveInDeviceId = kNotFound;
    int32_t MixerDeviceIndex = kNotFound;
    int32_t SpeakerDest = 0;
    int32_t WaveLine = 0;
    int32_t CaptureDest = 0;
    int32_t MicLine = 0;

private:
    int32_t findBoxWaveIn();
    void route(bool withMicrophone);
    void switchBoxOff();

    Services s_;
    bool startFailed_ = false;
};

}  // namespace halvane
