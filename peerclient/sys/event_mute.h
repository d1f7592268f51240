// Library threads that a stop stopped waiting for (a host callback still held them) raise
// no further events: each thread names the flag that mutes it, owned by what the thread
// itself keeps alive.
#pragma once

#include <atomic>

namespace tarnlink {

void setThreadEventMute(const std::atomic<bool>* flag);
bool threadEventsMuted();

}  // namespace tarnlink
