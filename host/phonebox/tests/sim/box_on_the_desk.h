// The box on the desk for end-to-end tests: the simulated bridge and box plugged in on a
// virtual clock, the program's telephone box started on them, a recording page.
#pragma once

#include <gtest/gtest.h>

#include "host/phonebox/telephone_box.h"
#include "host/phonebox/tests/recording_phone_page.h"
#include "host/phonebox/tests/sim/sim_box.h"
#include "platform/eventloop/fake_event_loop.h"
#include "platform/hid/doubles/fake_hid_system.h"
#include "platform/ui/doubles/recording_status_text.h"

namespace halvane::testing {

class BoxOnTheDesk : public ::testing::Test {
protected:
    BoxOnTheDesk() {
        hid.plug({"/dev/hidraw0", BoxLink::kVendorId, BoxLink::kProductId}, bridge);
        telephone.Start();
        loop.advance(20);
    }
    platform::FakeEventLoop loop;
    platform::hid::FakeHidSystem hid{loop};
    sim::SimBridge bridge{loop};
    sim::SimBox box{loop, bridge};
    platform::ui::RecordingStatusText status;
    RecordingPhonePage page;
    TelephoneBox telephone{loop, hid, status, page, [] { return BoxDateTime{2026, 12, 13, 9, 30}; }};
};

}  // namespace halvane::testing
