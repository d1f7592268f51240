// The telephone box as the main window holds it: the HID link, the 1 ms parser and the
// 10 ms dispatcher on the loop's timers, the frame queue, the acknowledgement flags, the
// commands and the box state other parts read.
#pragma once

#include <functional>

#include "host/phonebox/ack_flags.h"
#include "host/phonebox/box_command_sender.h"
#include "host/phonebox/box_link.h"
#include "host/phonebox/box_state.h"
#include "host/phonebox/frame_parser.h"
#include "host/phonebox/frame_queue.h"
#include "host/phonebox/phone_events.h"
#include "platform/eventloop/loop_timer.h"

namespace halvane {

class TelephoneBox {
public:
    static constexpr uint32_t kParserMs = 1;  // the loop runs it at its 10 ms floor
    static constexpr uint32_t kDispatcherMs = 10;

    TelephoneBox(platform::EventLoop& loop, platform::hid::HidSystem& hid, platform::ui::StatusTextSink& status,
                 PhoneEventSink& page, std::function<BoxDateTime()> localNow);
    TelephoneBox(const TelephoneBox&) = delete;
    TelephoneBox& operator=(const TelephoneBox&) = delete;

    // The main window's creation: device detection starts (a present box is attached
    // now) and the parser's timer is enabled.
    void Start();

    BoxLink& Link() { return link_; }
    BoxCommands& Commands() { return commands_; }
    BoxState& State() { return state_; }
    AckFlags& Flags() { return flags_; }
    FrameQueue& Frames() { return queue_; }
    bool BoxAttached() const { return link_.BoxAttached(); }

    void USBUartTimerTimer() { parser_.Drain(link_.RxRing()); }
    void CmdProcessTimerTimer();

private:
    BoxState state_;
    AckFlags flags_;
    FrameQueue queue_;
    BoxLink link_;
    FrameParser parser_{queue_};
    BoxCommandSender commands_;
    PhoneEventDispatcher dispatcher_;
    platform::LoopTimer uartTimer_;
    platform::LoopTimer cmdTimer_;
};

}  // namespace halvane
