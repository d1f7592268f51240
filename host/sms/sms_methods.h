// Message_Send and Message_UpdateState: each runs one SMS thread and waits for it while the
// user-interface thread keeps pumping; nothing comes back to the page. The gateway lock is
// the one process-wide lock of the gateway, shared by every run this object starts, and so
// are the outcomes those runs could not yet write.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/database/sql_helper.h"
#include "host/sms/sms_gateway.h"
#include "host/sms/sms_threads.h"
#include "platform/eventloop/event_loop.h"

namespace halvane {

struct SmsSettings {
  std::shared_ptr<ISmsGateway> gateway;
  std::string proxyHost;
};

class SmsMethods {
 public:
  // settings is asked on each call, so a changed config.ini takes effect on the next run.
  SmsMethods(platform::EventLoop& loop, SqlHelper& sql, std::function<SmsSettings()> settings);

  void Message_Send();
  void Message_UpdateState();

 private:
  platform::EventLoop& loop_;
  SqlHelper& sql_;
  std::function<SmsSettings()> settings_;
  std::mutex gatewayLock_;
  UnwrittenOutcomes unwritten_;  // guarded by gatewayLock_
};

// [Sms] ProxyHost when config.ini names none: a private address, so nothing leaves the site.
inline constexpr const char* kDefaultSmsProxyHost = "192.168.0.1";

}  // namespace halvane
