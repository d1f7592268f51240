#include "host/database/timer_actions.h"

#include <optional>
#include <stdexcept>

#include "host/database/cell_text.h"
#include "platform/ado/param_parser.h"
#include "platform/text/format_settings.h"
#include "platform/text/js_string_literal.h"

namespace halvane {
namespace {

using platform::ado::RowSet;
using platform::ado::ValueKind;

class RowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ids go into statement texts: only whole numbers are let through.
bool isWholeNumber(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A text handed to a page function: the one script escaper, inside the single quotes the
// page calls have always used (a text without special characters is unchanged).
std::string quoted(const std::string& text) {
  const std::string literal = platform::text::JsStringLiteral(text);
  return "'" + literal.substr(1, literal.size() - 2) + "'";
}

// Named reads of the current row, case-insensitively.
class RowReader {
 public:
  RowReader(const RowSet& rows, int64_t row) : rows_(rows), row_(row) {}

  bool isNull(std::string_view name) const { return cell(name).isNull(); }

  std::string text(std::string_view name, bool optional = false) const {
    const auto c = cell(name);
    if (c.isNull()) {
      if (optional) return "";
      throw RowError("Null in " + std::string(name));
    }
    return CellToText(c, rows_.column(column(name)));
  }

  std::string integer(std::string_view name) const {
    const auto c = cell(name);
    switch (c.kind) {
      case ValueKind::Integer: return std::to_string(c.integer);
      case ValueKind::Boolean: return c.integer ? "-1" : "0";
      case ValueKind::Text:
        if (isWholeNumber(c.text)) return std::to_string(std::stoll(std::string(c.text)));
        break;
      case ValueKind::Double:
        if (c.real == static_cast<double>(static_cast<int64_t>(c.real)))
          return std::to_string(static_cast<int64_t>(c.real));
        break;
      default: break;
    }
    throw RowError("not an integer: " + std::string(name));
  }

  // The date-time read back through the system formats: date only at midnight.
  std::string dateTime(std::string_view name) const {
    const std::string shown = text(name);
    const auto value = platform::text::parseDateTime(shown);
    if (!value) throw RowError("not a date: " + shown);
    return platform::text::formatDateTime(*value);
  }

 private:
  int32_t column(std::string_view name) const {
    const int32_t j = rows_.columnIndex(name);
    if (j < 0) throw RowError("no column " + std::string(name));
    return j;
  }
  platform::ado::CellView cell(std::string_view name) const { return rows_.cell(row_, column(name)); }

  const RowSet& rows_;
  int64_t row_;
};

// Rows joined by the separator; a row whose key is Null adds only the separator.
template <class Item>
std::string listOf(const RowSetPtr& rows, std::string_view rowSeparator, std::string_view key, Item item) {
  std::string out;
  if (!rows) return out;
  for (int64_t i = 0; i < rows->recordCount(); ++i) {
    const RowReader row(*rows, i);
    if (!out.empty()) out += rowSeparator;
    if (key.empty() || !row.isNull(key)) out += item(row);
  }
  return out;
}

// Other users' messages: a Null reads as "" so that a message already marked read still
// reaches the page.
std::string messageText(const RowReader& row, std::string_view name) { return row.text(name, true); }

// Runs one of a tick's statements into rows; false when it could not run without making the
// user-interface thread wait (a save holds the connection, another program the database): the
// tick is then skipped, and the next one tries again.
bool pollInto(SqlHelper& sql, const std::string& text, RowSetPtr& rows) {
  std::optional<RowSetPtr> polled = sql.PollSql(text);
  if (!polled) return false;
  rows = std::move(*polled);
  return true;
}

constexpr std::string_view kFieldSep = ",";
constexpr std::string_view kMessageFieldSep = "`^";

}  // namespace

void TTimerCB::EE_UpdateUserState(PollingPage& page) {
  try {
    const std::string myid = page.GetElementValue("myidvalue");
    if (!isWholeNumber(myid)) return;
    sql_.PollSql("exec Zelvo_EE_UpdateUserStaus " + myid + ",0");
  } catch (const std::exception&) {
    // A presence update that fails is simply tried again at the next tick.
  }
}

void TTimerCB::EE_GetOnlineUserGroup(PollingPage& page) {
  const std::string myid = page.GetElementValue("myidvalue");
  const std::string group = page.GetElementValue("txtCurrentGroupNum");
  const std::string view = page.GetElementValue("txtOrganViewType");
  if (group == "Group0" && !view.empty() && view != "-1") {
    RowSetPtr rows;
    if (isWholeNumber(view) && isWholeNumber(myid) &&
        !pollInto(sql_, "exec ZELVO_EE_GetMemberList " + view + "," + myid, rows))
      return;
    std::string list;
    try {
      list = listOf(rows, "^", "", [](const RowReader& r) {
        const std::string sep(kFieldSep);
        return r.integer("USER_ID") + sep + r.text("USER_NAME") + sep + r.text("DEPT_NAME") + sep +
               r.integer("STATUS") + sep + r.text("TELNUMBER", true) + sep + r.text("MOBILE", true) + sep +
               r.text("SEX", true);
      });
      page.ExecScript("Tbc_a_GetStringAndDisplay(" + quoted(list) + ");");
    } catch (const std::exception&) {
    }
    return;
  }
  RowSetPtr rows;
  if (!pollInto(sql_,
                "declare @myTime datetime set @myTime=getdate();select UID ,(case when datediff(s,LEAVETIME,@myTime)>30 "
                "then 0 else 1 end) as Status from ZELVO_STATUS",
                rows))
    return;
  try {
    const std::string list = listOf(rows, "^", "UID", [](const RowReader& r) {
      return r.integer("UID") + std::string(kFieldSep) + r.integer("Status");
    });
    page.ExecScript("UpdateMemberStatusInPage(" + quoted(list) + ");");
  } catch (const std::exception&) {
  }
}

void TTimerCB::EE_RemindMessage(PollingPage& page) {
  const std::string myid = page.GetElementValue("myidvalue");
  RowSetPtr group, personal;
  if (isWholeNumber(myid) && (!pollInto(sql_, "exec Zelvo_EE_GetGroupChatMsgReminder " + myid, group) ||
                              !pollInto(sql_, "exec Zelvo_EE_GetPrivateMsgReminder " + myid, personal)))
    return;
  try {
    const std::string g = listOf(group, "^", "ID", [](const RowReader& r) {
      return r.integer("ID") + std::string(kFieldSep) + r.text("SOURCETYPE");
    });
    const std::string p = listOf(personal, "^", "User_ID", [](const RowReader& r) {
      return r.integer("User_ID") + std::string(kFieldSep) + r.text("ParentIDStrings");
    });
    const std::string reminders = g + "|" + p;
    page.ExecScript("FlashHeadImg(" + quoted(reminders) + ");");
    page.ExecScript(reminders != "|" ? "FlashRemain();" : "StopFlashRemain();");
  } catch (const std::exception&) {
  }
}

void TTimerCB::EE_GetGroupMessage(PollingPage& page) {
  const std::string gid = page.GetElementValue("gid");
  const std::string sid = page.GetElementValue("sid");
  // The statement marks what it returns read: not for ids of a document that has gone,
  // whose page call would be refused and the messages never shown.
  if (!page.ShowsSameDocument()) return;
  RowSetPtr rows;
  if (isWholeNumber(gid) && isWholeNumber(sid) &&
      !pollInto(sql_, "exec ZELVO_GetGourpHaveNoReadMsg " + gid + "," + sid, rows))
    return;
  try {
    const std::string list = listOf(rows, "@^@", "DTIME", [](const RowReader& r) {
      const std::string sep(kMessageFieldSep);
      return r.dateTime("DTIME") + sep + messageText(r, "MSG") + sep + messageText(r, "MSGTYPE") + sep +
             messageText(r, "USER_NAME") + sep + r.text("SERVERPATH", true);
    });
    page.ExecScript("showNewMsg(" + quoted(list) + ");");
  } catch (const std::exception&) {
  }
}

void TTimerCB::EE_GetPrivateMessage(PollingPage& page) {
  const std::string rid = page.GetElementValue("rid");
  const std::string sid = page.GetElementValue("sid");
  // As for group messages.
  if (!page.ShowsSameDocument()) return;
  RowSetPtr rows;
  // The page's rid is the sender, its sid the receiver.
  if (isWholeNumber(rid) && isWholeNumber(sid) &&
      !pollInto(sql_,
                "exec Zelvo_EE_GETMSGBYTABLE 'ZELVO_MSG','ID,SID,DTIME,MSG,MSGTYPE,USER_NAME,SERVERPATH',"
                "'left join T_USER on T_USER.USER_ID=ZELVO_MSG.SID','CURR=0 and SID=" + rid + " and RID=" + sid +
                    " order by DTIME asc','update ZELVO_MSG set CURR=1,GTIME=getdate() where ID in (select ID from "
                    "ZELVO_MSG where CURR=0 and SID=" + rid + " and RID=" + sid + ")'",
                rows))
    return;
  try {
    const std::string list = listOf(rows, "@^@", "DTIME", [](const RowReader& r) {
      const std::string sep(kMessageFieldSep);
      return r.dateTime("DTIME") + sep + messageText(r, "MSG") + sep + messageText(r, "MSGTYPE") + sep +
             messageText(r, "USER_NAME") + sep + messageText(r, "ID") + sep + messageText(r, "SID") + sep +
             r.text("SERVERPATH", true);
    });
    page.ExecScript("showNewMsg(" + quoted(list) + ");");
  } catch (const std::exception&) {
  }
}

TTimerCB::Action TTimerCB::FindAction(std::string_view name) {
  struct Entry {
    std::string_view name;
    Action action;
  };
  static constexpr Entry kActions[] = {
      {"EE_UpdateUserState", &TTimerCB::EE_UpdateUserState},
      {"EE_GetOnlineUserGroup", &TTimerCB::EE_GetOnlineUserGroup},
      {"EE_RemindMessage", &TTimerCB::EE_RemindMessage},
      {"EE_GetGroupMessage", &TTimerCB::EE_GetGroupMessage},
      {"EE_GetPrivateMessage", &TTimerCB::EE_GetPrivateMessage},
  };
  for (const Entry& e : kActions)
    if (platform::ado::equalsIgnoreCase(e.name, name)) return e.action;
  return nullptr;
}

}  // namespace halvane
