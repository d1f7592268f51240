/*
 * Moves the SMS queue in the database through an ISmsGateway. SmsRun holds the steps, and the two
 * worker constructors put them in order under the gateway lock. Each run first writes the outcomes
 * earlier runs kept, then connects with the first account row and asks the gateway about submitted
 * rows. The sender also submits every recipient it gathered before connecting. Code tables turn
 * gateway answers into the status text, flags and server id that are written back. A thrown
 * database error ends the run where it happens, so no closing disconnect is made.
 */
#include "host/sms/sms_threads.h"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "host/database/cell_text.h"
#include "platform/ado/db_error.h"
#include "platform/com/coercion.h"
#include "platform/text/format_settings.h"

namespace halvane {
namespace {

using platform::ado::DbError;

// The proxy port sent with the configured proxy host on every connect.
constexpr int32_t kProxyPort = 8080;
// Tries at writing a submission's outcome, each waiting as long as the database lets a
// statement wait for a lock.
constexpr int kOutcomeWrites = 3;

// The sender calls this between rows; the status thread's RefreshStatus passes false and skips it.
void pause1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// A statement's rows; a statement that failed ends the run.
RowSetPtr open(SqlHelper& sql, const std::string& text) {
  RowSetPtr rows = sql.OpenSql(text);
  if (!rows) throw DbError("the query failed: " + text);
  return rows;
}

std::string text(const RowSetPtr& rows, int64_t row, std::string_view field) {
  // The column is found by name on each call, so a missing column throws instead of reading the
  // wrong cell.
  const int32_t j = rows->columnIndex(field);
  if (j < 0) throw DbError("no field " + std::string(field));
  return CellToText(rows->cell(row, j), rows->column(j));
}

int32_t integer(const RowSetPtr& rows, int64_t row, std::string_view field) {
  // Read through the cell's text, so the text '42' stored in corporationid becomes the integer 42.
  return com::AsInteger(com::Variant(text(rows, row, field)));
}

// Access stores true as -1, SQLite as 1; a text field may hold "True".
bool boolean(const RowSetPtr& rows, int64_t row, std::string_view field) {
  const int32_t j = rows->columnIndex(field);
  if (j < 0) throw DbError("no field " + std::string(field));
  const platform::ado::CellView cell = rows->cell(row, j);
  // A null flag counts as false.
  if (cell.isNull()) return false;
  const std::string t = CellToText(cell, rows->column(j));
  if (t == "True" || t == "true") return true;
  if (t == "False" || t == "false" || t.empty()) return false;
  // Example: Access stores -1, AsInteger gives -1, which is nonzero, so the flag is true; a stored
  // 0 gives false.
  return com::AsInteger(com::Variant(t)) != 0;
}

// What one status code writes to a recipient: the status text, the inquired flag, and whether the
// server id is set to zero.
struct StatusOutcome {
  const char* status;
  int32_t inquired;
  bool clearServerId;
};

// Codes of 0 and below give no value, so the row is left untouched and asked again. Code 1 keeps
// inquired at 0, so the row stays open. Codes 2 to 7 are final and zero the server id, which also
// takes the row out of the serverid>1 filter. Codes 10 to 13 are final and keep the id. Any other
// positive code, such as 8 or 14, is final with the undefined text.
std::optional<StatusOutcome> statusOutcome(int32_t code) {
  if (code <= 0) return std::nullopt;
  if (code == 1) return StatusOutcome{"含有过滤词，等待审核中...", 0, false};
  if (code >= 2 && code <= 5) return StatusOutcome{"提交失败", 1, true};
  if (code == 6) return StatusOutcome{"号码不支持", 1, true};
  if (code == 7) return StatusOutcome{"含有过滤词，审核未通过", 1, true};
  if (code == 10 || code == 12) return StatusOutcome{"发送成功", 1, false};
  if (code == 11 || code == 13) return StatusOutcome{"发送失败", 1, false};
  return StatusOutcome{"未定义", 1, false};
}

// What a submit code writes: the status text, the sended and inquired flags, and whether the
// gateway's message id is stored as serverid.
struct SubmitOutcome {
  const char* status;
  int32_t sended, inquired;
  bool keepId;
};

SubmitOutcome submitOutcome(int32_t code) {
  // A positive code marks the row sent but not yet inquired and keeps its id, which is exactly
  // what RefreshStatus selects. Codes -1 and -2 leave sended at 0, so GatherPending picks the
  // recipient again. Every other code is final.
  if (code >= 1) return {"已提交到短信服务器...", 1, 0, true};
  switch (code) {
    case -1:
    case -2: return {"短信提交失败", 0, 0, false};
    case 0: return {"0 :帐号到期或余额不足", 1, 1, false};
    case -3: return {"-3:帐号过期或余额不足", 1, 1, false};
    case -4: return {"内容含有敏感关键字", 1, 1, false};
    case -5: return {"目标号码为黑名单", 1, 1, false};
    default: return {"未定义", 1, 1, false};  // a code the gateway never documented: final, no id
  }
}

// The steps of one run over the context's database and gateway. It holds only references, so it
// must not outlive the context.
class SmsRun {
 public:
  explicit SmsRun(SmsRunContext& c) : c_(c), gw_(*c.gateway) {}

  // The account's id once connected; none when the run ends here.
  std::optional<int32_t> Connect() {
    // Only the first account row is used; with no row the run ends before any gateway call.
    RowSetPtr account = open(c_.sql, "select top 1 id,account,passw,corporationid from t_smsaccount");
    if (account->recordCount() == 0) return std::nullopt;
    const int32_t id = integer(account, 0, "id");
    const int32_t corporation = integer(account, 0, "corporationid");
    const std::string name = text(account, 0, "account");
    const std::string password = text(account, 0, "passw");
    std::string server;
    RowSetPtr info = open(c_.sql, "select infotxt3 from t_myinfo where infotype='EASYSMS'");
    if (info->recordCount() > 0) server = text(info, 0, "infotxt3");
    // Disconnecting first clears a connection left open by a run that threw, before the proxy and
    // connect calls.
    gw_.Sms_DisConnect();
    gw_.Sms_Proxy(0, c_.proxyHost, kProxyPort, "", "");
    const int32_t r = gw_.Sms_Connect(server, corporation, name, password, 10, 0);
    // Code -3 also marks the account invalid. Any nonzero code ends the run without a disconnect.
    if (r == -3) c_.sql.ExecuteSql("update t_smsaccount set valid=0 where id=" + std::to_string(id));
    if (r != 0) return std::nullopt;
    return id;
  }

  void RefreshStatus(int32_t accountId, bool pauseAfterRow) {
    // At most 20 rows per call, oldest makedate first: sent, not yet inquired, with a server id
    // above 1, and belonging to this account.
    RowSetPtr rows = open(c_.sql,
                          "SELECT top 20 toid,serverid,inquired,status from t_smsto,t_smssend where smsid=sid and "
                          "sended=1 and inquired=0 and serverid>1 and accountid=" +
                              std::to_string(accountId) + " order by makedate");
    for (int64_t i = 0; i < rows->recordCount(); ++i) {
      const int32_t serverId = integer(rows, i, "serverid");
      // A code with no outcome writes nothing, so the row keeps inquired 0 and is asked again.
      if (const std::optional<StatusOutcome> o = statusOutcome(gw_.Sms_Status(serverId))) {
        // The row's own edit, as one statement on its key.
        platform::ado::Command update(
            "UPDATE t_smsto SET status=:status,inquired=:inquired,serverid=:serverid WHERE toid=:toid");
        update.setParamValue("status", Value::text(o->status));
        update.setParamValue("inquired", Value::integer(o->inquired));
        update.setParamValue("serverid", Value::integer(o->clearServerId ? 0 : serverId));
        update.setParamValue("toid", Value::integer(integer(rows, i, "toid")));
        c_.sql.GetConnection().session().execute(update);
      }
      if (pauseAfterRow) pause1ms();
    }
  }

  std::vector<int32_t> GatherPending() {
    // Untimed recipients that are unsent, plus timed unsent ones whose makedate has already passed
    // by the database's Now().
    RowSetPtr rows = open(c_.sql,
                          "SELECT T_SMSTO.TOID FROM T_SMSSEND INNER JOIN T_SMSTO ON T_SMSSEND.SID = T_SMSTO.SMSID  "
                          "WHERE (((T_SMSSEND.ISTIMER)=0) AND ((T_SMSTO.SENDED)=0)) OR (((T_SMSSEND.ISTIMER)=1) AND "
                          "((T_SMSTO.MAKEDATE)<=Now()) AND ((T_SMSTO.SENDED)=0)); ");
    std::vector<int32_t> ids;
    for (int64_t i = 0; i < rows->recordCount(); ++i) {
      ids.push_back(integer(rows, i, "TOID"));
      pause1ms();
    }
    return ids;
  }

  // Writes the outcomes kept from earlier submissions; throws (ending the run before anything
  // is submitted) while one still cannot be written.
  void WriteUnwritten() {
    // An entry is popped only after its write succeeds, so a failing front entry stays queued for
    // the next run and the others keep their order.
    while (!c_.unwritten.empty()) {
      WriteOutcome(c_.unwritten.front());
      c_.unwritten.pop_front();
    }
  }

  void Submit(int32_t toid) {
    RowSetPtr rows = open(c_.sql,
                          "select toid,nickname,mobile,makedate,sended,signname,inc_nick,inc_sign,istimer,content,"
                          "inquired,serverid,status from t_smsto,t_smssend where smsid=sid and toid=" +
                              std::to_string(toid));
    // A recipient deleted since the gather returns no row and is skipped without a gateway call.
    if (rows->recordCount() > 0) {
      const std::string message = ComposeSmsText(boolean(rows, 0, "inc_nick"), text(rows, 0, "nickname"),
                                                 text(rows, 0, "content"), boolean(rows, 0, "inc_sign"),
                                                 text(rows, 0, "signname"));
      int32_t messageId = 0;
      // messageId stays 0 unless the gateway sets it; only a positive code stores it.
      const int32_t r = gw_.Sms_SendLong6("", text(rows, 0, "mobile"), message, "", messageId, 0, 0);
      const SubmitOutcome o = submitOutcome(r);
      // makedate is overwritten with the submission time taken from the database's clock.
      const std::string now = platform::text::formatDateTime(c_.sql.LocalNow());
      // Kept before it is written: from here on the gateway has the message.
      c_.unwritten.push_back("update t_smsto set makedate='" + now + "',sended=" + std::to_string(o.sended) +
                             ",inquired=" + std::to_string(o.inquired) +
                             ",serverid=" + std::to_string(o.keepId ? messageId : 0) + ",status='" + o.status +
                             "' where toid=" + std::to_string(integer(rows, 0, "toid")));
      // A throw here ends the run before the next recipient, so nothing more is submitted while
      // this outcome is unwritten.
      WriteUnwritten();
    }
    pause1ms();
  }

  void DisConnect() { gw_.Sms_DisConnect(); }

 private:
  void WriteOutcome(const std::string& update) {
    // Example: with kOutcomeWrites at 3, the first two DbErrors are swallowed and the third is
    // rethrown. Other exception types pass through at once.
    for (int attempt = 1;; ++attempt) {
      try {
        c_.sql.ExecuteSql(update);
        return;
      } catch (const DbError&) {
        if (attempt == kOutcomeWrites) throw;
      }
    }
  }

  SmsRunContext& c_;
  ISmsGateway& gw_;
};

}  // namespace

// Example: nickname Li, content Hi, signname Dept, with both flags set, gives Li,Hi[Dept]. An
// empty nickname or signname is left out even when its flag is set.
std::string ComposeSmsText(bool incNick, const std::string& nickname, const std::string& content, bool incSign,
                           const std::string& signName) {
  std::string message;
  if (incNick && !nickname.empty()) message = nickname + ",";
  message += content;
  if (incSign && !signName.empty()) message += "[" + signName + "]";
  return message;
}

TSmsSender::TSmsSender(SmsRunContext context, std::function<void()> notify)
    : worker_(
          [context]() mutable {
            // The lambda's copy of the context still refers to the shared database, lock and
            // queue. Taking the lock at the start keeps the writes, gathering and submitting of
            // concurrent runs apart.
            std::lock_guard<std::mutex> lock(context.gatewayLock);
            SmsRun run(context);
            // Kept outcomes go first because their rows still show sended 0. Gathering before
            // writing them would submit an accepted recipient again.
            run.WriteUnwritten();
            const std::vector<int32_t> pending = run.GatherPending();
            const std::optional<int32_t> account = run.Connect();
            // No account, or a failed connect, still ends as a finished run.
            if (!account) return true;
            run.RefreshStatus(*account, true);
            for (int32_t id : pending) run.Submit(id);
            run.DisConnect();
            return true;
          },
          [](std::exception_ptr) { return false; }, std::move(notify)) {}

TSmsStatusThread::TSmsStatusThread(SmsRunContext context, std::function<void()> notify)
    : worker_(
          [context]() mutable {
            std::lock_guard<std::mutex> lock(context.gatewayLock);
            SmsRun run(context);
            // The same order as the sender, without gathering or submitting, and with no pause
            // between rows.
            run.WriteUnwritten();
            const std::optional<int32_t> account = run.Connect();
            if (!account) return true;
            run.RefreshStatus(*account, false);
            run.DisConnect();
            return true;
          },
          [](std::exception_ptr) { return false; }, std::move(notify)) {}

}  // namespace halvane
