// The main page's getPhoneState as the tests see it: every call as its argument list, and
// an optional failure to throw.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/phonebox/phone_events.h"

namespace halvane::testing {

class RecordingPhonePage final : public PhoneEventSink {
public:
    void PhoneState(int32_t event, int32_t value, int32_t param, std::string_view text) override {
        calls.push_back(std::to_string(event) + "," + std::to_string(value) + "," + std::to_string(param) + ",\"" +
                        std::string(text) + "\"");
        if (onCall) onCall();
        if (failing) throw std::runtime_error("getPhoneState failed");
    }
    std::vector<std::string> calls;
    std::function<void()> onCall;
    bool failing = false;
};

}  // namespace halvane::testing
