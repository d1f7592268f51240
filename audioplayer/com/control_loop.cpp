#include "audioplayer/com/control_loop.h"

#include <mutex>

#include "platform/eventloop/glib_event_loop.h"

namespace sonelle {

std::shared_ptr<platform::EventLoop> SharedControlLoop() {
  // The process's one user-interface loop as far as this library is concerned.
  static std::mutex mu;
  static std::weak_ptr<platform::EventLoop> current;
  std::lock_guard<std::mutex> lock(mu);
  std::shared_ptr<platform::EventLoop> loop = current.lock();
  if (loop) return loop->isLoopThread() ? loop : nullptr;
  loop = std::make_shared<platform::GlibEventLoop>();
  current = loop;
  return loop;
}

}  // namespace sonelle
