// The telephone box the main window holds: its phone events go to the main page's
// getPhoneState callback, and the telephone methods reach its commands, its state, the
// mixer route for its music and the stored area code through it.
#pragma once

#include <functional>

#include "host/phonebox/telephone_box.h"
#include "host/phonebox/telephone_service.h"

namespace halvane {

class HalvaneApp;

class PhoneBoxHost final : public PhoneEventSink, public TelephoneService {
public:
    PhoneBoxHost(HalvaneApp& app, platform::EventLoop& loop, platform::hid::HidSystem& hid,
                 platform::ui::StatusTextSink& status);

    TelephoneBox& Box() { return box_; }
    // The mixer route for playing, which call recording provides.
    void setPlayRouteHandler(std::function<void()> route) { playRoute_ = std::move(route); }

    void PhoneState(int32_t event, int32_t value, int32_t param, std::string_view text) override;

    BoxCommands& boxCommands() override { return box_.Commands(); }
    BoxState& boxState() override { return box_.State(); }
    void setPlayRoute() override {
        if (playRoute_) playRoute_();
    }
    void storeAreaCode(std::string_view code) override;

private:
    HalvaneApp& app_;
    TelephoneBox box_;
    std::function<void()> playRoute_;
};

}  // namespace halvane
