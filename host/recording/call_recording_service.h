// What the script object's recording methods ask of the program.
#pragma once

#include <string>
#include <string_view>

namespace halvane {

class CallRecordingService {
public:
    virtual ~CallRecordingService() = default;
    // The name of a new recording, without extension ("06E_…").
    virtual std::string newRecordingName() = 0;
    // Records the call into the file the page path names (".MP3" is added when the
    // path has none); throws when nothing can be recorded.
    virtual void startCallRecording(std::string_view pagePath) = 0;
    // Ends the recording; false when it failed or had not started.
    virtual bool stopCallRecording() = 0;
};

}  // namespace halvane
