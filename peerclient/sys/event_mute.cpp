/*
 * Keeps each thread's mute flag pointer in thread-local storage; a thread without one is never
 * muted.
 */
#include "peerclient/sys/event_mute.h"

namespace tarnlink {
namespace {

thread_local const std::atomic<bool>* t_mute = nullptr;

}  // namespace

void setThreadEventMute(const std::atomic<bool>* flag) { t_mute = flag; }

bool threadEventsMuted() { return t_mute && t_mute->load(std::memory_order_acquire); }

}  // namespace tarnlink
