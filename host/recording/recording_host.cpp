/*
 * Builds the recording stack on the given event loop and offers it as the script-facing service.
 * The input, mixers and encoder are members declared before the recorder and the call recording
 * that hold references to them, so they are built first.
 */
#include "host/recording/recording_host.h"

#include <chrono>
#include <thread>

namespace halvane {

RecordingHost::RecordingHost(platform::EventLoop& loop, platform::ui::MessageBoxService& boxes,
                             std::string applicationTitle,
                             std::function<std::filesystem::path(std::string_view, bool mustExist)> nativePath,
                             BoxRecordingSwitch& box, std::function<void(std::string_view)> statusText)
    : waveIn_(loop),
      recorder_(waveIn_, lame_, boxes, std::move(applicationTitle)),
      calls_({waveIns_, mixers_, box, recorder_, std::move(nativePath),
              // The box needs a moment to switch; the thread waits without serving anything.
              [](int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
              std::move(statusText)}) {
    CallRecording::ConfigureRecorder(recorder_);
}

std::string RecordingHost::newRecordingName() { return names_.MakeUniqueName("", kNameNumber); }

void RecordingHost::startCallRecording(std::string_view pagePath) { calls_.StartCallRecording(pagePath); }

// Any std::exception from the stop, including one for a start that never happened, becomes false.
// The box is switched off in either case.
bool RecordingHost::stopCallRecording() {
    try {
        calls_.StopCallRecording();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace halvane
