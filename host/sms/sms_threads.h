// TSmsSender and TSmsStatusThread: one run each of moving the SMS queue in the office database
// through the gateway. Each holds the gateway lock for its whole run, gathering included, so
// runs never interleave their gateway calls and two senders never gather the same recipient.
// Done is set last on every path; a failure ends the run silently where it happens.
//
// A submission's outcome that could not be written (the database stayed locked) is kept and
// written before anything else is submitted, by this run or the next: a recipient the gateway
// accepted is never submitted again.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/database/data_workers.h"
#include "host/database/sql_helper.h"
#include "host/sms/sms_gateway.h"

namespace halvane {

// The UPDATEs of submissions not yet written, oldest first; guarded by the gateway lock.
using UnwrittenOutcomes = std::deque<std::string>;

struct SmsRunContext {
  SqlHelper& sql;
  std::shared_ptr<ISmsGateway> gateway;
  std::mutex& gatewayLock;
  UnwrittenOutcomes& unwritten;
  std::string proxyHost;  // [Sms] ProxyHost
};

class TSmsSender {
 public:
  explicit TSmsSender(SmsRunContext context, std::function<void()> notify = nullptr);
  bool Done() const { return worker_.Done(); }

 private:
  OneShotWorker<bool> worker_;
};

class TSmsStatusThread {
 public:
  explicit TSmsStatusThread(SmsRunContext context, std::function<void()> notify = nullptr);
  bool Done() const { return worker_.Done(); }

 private:
  OneShotWorker<bool> worker_;
};

// The message a recipient is sent: [nickname ","] content ["[" signname "]"].
std::string ComposeSmsText(bool incNick, const std::string& nickname, const std::string& content, bool incSign,
                           const std::string& signName);

}  // namespace halvane
