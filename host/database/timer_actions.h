// The polling actions a page's script timer can name: presence update, member list or online
// states, reminders, group and private messages; each reads ids from the page, runs its
// statements and hands the rows to one page function as a single text.
#pragma once

#include <string_view>

#include "host/database/polling_page.h"
#include "host/database/sql_helper.h"

namespace halvane {

class TTimerCB {
 public:
  explicit TTimerCB(SqlHelper& sql) : sql_(sql) {}

  void EE_UpdateUserState(PollingPage& page);
  void EE_GetOnlineUserGroup(PollingPage& page);
  void EE_RemindMessage(PollingPage& page);
  void EE_GetGroupMessage(PollingPage& page);
  void EE_GetPrivateMessage(PollingPage& page);

  using Action = void (TTimerCB::*)(PollingPage&);
  // The action published under that name (any letter case), or null.
  static Action FindAction(std::string_view name);

 private:
  SqlHelper& sql_;
};

}  // namespace halvane
