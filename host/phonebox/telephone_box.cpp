/*
 * Ties the link, parser, queue and dispatcher to the loop: received bytes go from the link's ring
 * through the parser into the queue, and the dispatcher's timer empties the queue.
 */
#include "host/phonebox/telephone_box.h"

namespace halvane {

TelephoneBox::TelephoneBox(platform::EventLoop& loop, platform::hid::HidSystem& hid,
                           platform::ui::StatusTextSink& status, PhoneEventSink& page,
                           std::function<BoxDateTime()> localNow)
    : link_(loop, hid, status, state_),
      commands_(loop, link_, flags_),
      dispatcher_(loop, queue_, flags_, state_, commands_, page, std::move(localNow)),
      uartTimer_(loop),
      cmdTimer_(loop) {
    // A newly attached box starts without a half-read frame or frames left over from the box
    // before.
    link_.setOnAttach([this] {
        parser_.Reset();
        queue_.clear();
    });
    // A receive backlog is drained at once instead of waiting for the parser's timer.
    link_.setOnRxBacklog([this] { USBUartTimerTimer(); });
    uartTimer_.setEnabled(false);
    uartTimer_.setInterval(kParserMs);
    uartTimer_.setOnTimer([this] { USBUartTimerTimer(); });
    cmdTimer_.setInterval(kDispatcherMs);
    cmdTimer_.setOnTimer([this] { CmdProcessTimerTimer(); });
}

void TelephoneBox::Start() {
    link_.Start();
    uartTimer_.setEnabled(true);
}

void TelephoneBox::CmdProcessTimerTimer() {
    // Passes never nest; the timer comes back when the pass ends, after a failing page
    // call too.
    struct Reenable {
        platform::LoopTimer& timer;
        ~Reenable() { timer.setEnabled(true); }
    };
    cmdTimer_.setEnabled(false);
    Reenable reenable{cmdTimer_};
    dispatcher_.Pass();
}

}  // namespace halvane
