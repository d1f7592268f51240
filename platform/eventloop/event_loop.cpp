/*
 * Backend-independent parts of EventLoop: the quit flag, run() on top of runUntil, and the routing
 * of exceptions that escape tasks and timer handlers.
 */
#include "platform/eventloop/event_loop.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace platform {

EventLoop::EventLoop() : loopThread_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() = default;

void EventLoop::run()
{
    // A predicate that never holds, so only requestQuit() ends it.
    runUntil([] { return false; });
}

void EventLoop::requestQuit()
{
    quit_.store(true);
    // The flag is set before waking, so the woken wait sees it on its re-check.
    wake();
}

void EventLoop::setUncaughtHandler(UncaughtHandler handler)
{
    uncaught_ = std::move(handler);
}

void EventLoop::runGuarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (...) {
        if (uncaught_)
            uncaught_(std::current_exception());
        else
            defaultUncaught(std::current_exception());
    }
}

void EventLoop::defaultUncaught(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "uncaught error in the event loop: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "uncaught error in the event loop\n");
    }
}

}  // namespace platform
