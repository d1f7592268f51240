// The dispatcher of box frames: answers set acknowledgement flags, the status frame sets
// the phone type and the box clock, an A7 request is answered, and telephone events pass
// their filters into the main page's getPhoneState callback.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/phonebox/ack_flags.h"
#include "host/phonebox/box_commands.h"
#include "host/phonebox/box_state.h"
#include "host/phonebox/frame_queue.h"
#include "platform/eventloop/event_loop.h"

namespace halvane {

// Where phone events reach the page.
class PhoneEventSink {
public:
    virtual ~PhoneEventSink() = default;
    // getPhoneState(event,value,param,"text") in the main page; nothing while the page has
    // registered no function. Throws when the page call fails.
    virtual void PhoneState(int32_t event, int32_t value, int32_t param, std::string_view text) = 0;
};

struct BoxDateTime {
    int32_t year = 2000, month = 1, day = 1, hour = 0, minute = 0;
};

// The digits a code-11 frame carries from `bytes`: two nibbles a byte, 0-9 digits, A "*",
// B-E "#", F ends the text.
std::string DecodeDialDigits(const uint8_t* bytes, size_t count);

class PhoneEventDispatcher {
public:
    PhoneEventDispatcher(platform::EventLoop& loop, FrameQueue& queue, AckFlags& flags, BoxState& state,
                         BoxCommands& commands, PhoneEventSink& page, std::function<BoxDateTime()> localNow)
        : loop_(loop), queue_(queue), flags_(flags), state_(state), commands_(commands), page_(page),
          localNow_(std::move(localNow)) {}

    // CmdProcessTimerTimer's pass: every waiting frame, one pass of the loop after each
    // (which may add frames to this pass). A frame is taken before it is dispatched, so a
    // failing page call ends the pass without the frame coming back.
    void Pass();
    void Dispatch(const PhoneFrame& frame);

private:
    void FirePhoneEvent(int32_t event, int32_t value, int32_t param, std::string_view text);
    void SetBoxClock();

    platform::EventLoop& loop_;
    FrameQueue& queue_;
    AckFlags& flags_;
    BoxState& state_;
    BoxCommands& commands_;
    PhoneEventSink& page_;
    std::function<BoxDateTime()> localNow_;
};

}  // namespace halvane
