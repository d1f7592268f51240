/*
 * Each call reads the settings again, starts one sender or status worker over the same database,
 * and waits on the event loop until that worker finishes. Any exception ends the call quietly.
 */
#include "host/sms/sms_methods.h"

#include "host/database/data_workers.h"
#include "host/sms/sms_threads.h"

namespace halvane {

SmsMethods::SmsMethods(platform::EventLoop& loop, SqlHelper& sql, std::function<SmsSettings()> settings)
    : loop_(loop), sql_(sql), settings_(std::move(settings)) {}

void SmsMethods::Message_Send() {
  try {
    SmsSettings s = settings_();
    // Passing this object's gatewayLock_ and unwritten_ to every run lets a later call write an
    // outcome an earlier call had to keep.
    TSmsSender worker({sql_, std::move(s.gateway), gatewayLock_, unwritten_, std::move(s.proxyHost)}, WakeLoop(loop_));
    WaitForWorker(loop_, worker);
  } catch (const std::exception&) {
    // The outcome of each message is in the database; the page learns nothing.
  }
}

void SmsMethods::Message_UpdateState() {
  try {
    SmsSettings s = settings_();
    TSmsStatusThread worker({sql_, std::move(s.gateway), gatewayLock_, unwritten_, std::move(s.proxyHost)},
                            WakeLoop(loop_));
    WaitForWorker(loop_, worker);
  } catch (const std::exception&) {
  }
}

}  // namespace halvane
