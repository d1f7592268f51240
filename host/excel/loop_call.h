// Runs a piece of user-interface work (a message box) for a worker thread on the loop thread
// and waits for it: toolkit objects may only be touched there, and the waiting page method
// keeps passing the loop, so the work runs at its next pass.
#pragma once

#include <functional>

#include "platform/eventloop/event_loop.h"

namespace halvane {

// False when the loop was asked to quit before the work ran (it then never runs).
bool RunOnLoopAndWait(platform::EventLoop& loop, std::function<void()> work);

}  // namespace halvane
