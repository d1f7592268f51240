// The event loop the controls of this library run their timers on. A container need not
// know it: it is a GlibEventLoop on the creating thread's default GLib main context, so it
// runs whenever the container runs that context (gtk_main, g_main_loop_run, a host's own
// loop on the same context).
#pragma once

#include <memory>

#include "platform/eventloop/event_loop.h"

namespace sonelle {

// The loop of this process's user-interface thread, made on first use on the calling
// thread and kept while any holder keeps it; every control holds it. Called on another
// thread while it exists, it answers null (the control's apartment is that one thread).
std::shared_ptr<platform::EventLoop> SharedControlLoop();

}  // namespace sonelle
