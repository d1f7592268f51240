// What call recording needs of the telephone box: whether it is attached, and the
// command that switches its recording on and off.
#pragma once

namespace halvane {

class BoxRecordingSwitch {
public:
    virtual ~BoxRecordingSwitch() = default;
    virtual bool BoxAttached() const = 0;
    // The box's recording switch (A, B as the box defines them); its result is the
    // command's, which call recording does not use.
    virtual bool SetRecording(bool a, bool b) = 0;
};

}  // namespace halvane
