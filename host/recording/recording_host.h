// The program's call recording: the box's sound input and mixer on this machine, the
// encoder, the recorder set up for calls, and the names of new recordings.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "host/recording/audio_recorder.h"
#include "host/recording/call_recording.h"
#include "host/recording/call_recording_service.h"
#include "host/textutil/unique_name.h"
#include "platform/eventloop/event_loop.h"
#include "platform/mixer/alsa_mixer.h"
#include "platform/mp3encoder/lame_shim.h"
#include "platform/wavein/pulse_wave_in.h"

namespace halvane {

class RecordingHost final : public CallRecordingService {
public:
    // The number MakeUniqueName puts first in a recording's name.
    static constexpr int32_t kNameNumber = 110;

    RecordingHost(platform::EventLoop& loop, platform::ui::MessageBoxService& boxes, std::string applicationTitle,
                  std::function<std::filesystem::path(std::string_view, bool mustExist)> nativePath,
                  BoxRecordingSwitch& box, std::function<void(std::string_view)> statusText);

    // The routing and device look-up, for the box link (attach) and the music command.
    CallRecording& Calls() { return calls_; }

    std::string newRecordingName() override;
    void startCallRecording(std::string_view pagePath) override;
    bool stopCallRecording() override;

private:
    platform::wavein::PulseWaveInSystem waveIns_;
    platform::wavein::PulseWaveIn waveIn_;
    platform::mixer::AlsaMixerSystem mixers_;
    platform::mp3encoder::LameShim lame_;
    TAudioRecord recorder_;
    CallRecording calls_;
    UniqueNameMaker names_;
};

}  // namespace halvane
