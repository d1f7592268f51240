// The box state other parts of the host read: what the page sees of the connection, the
// box's model, the line of the last phone events and whether the box plays a recording.
#pragma once

#include <cstdint>
#include <string>

namespace halvane {

struct BoxState {
    // Follows the link's BoxAttached once the arrival or unplug notice has been handled.
    bool BoxConnected = false;
    std::string PhoneTypeName = "E6";
    int32_t CurrentLine = 1;
    bool IsReadingRecord = false;
};

}  // namespace halvane
