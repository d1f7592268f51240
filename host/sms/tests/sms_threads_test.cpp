/*
 * Runs the SMS workers against an SQLite database built from kSchema and a fake gateway that
 * records every call. The tests check the order of gateway calls, the row written for each status
 * and submit code, which rows are asked about and sent, and that concurrent runs wait for one
 * another. SmsTest builds each run's context from fixture members, so the lock and the unwritten
 * queue last across all runs in one test. SmsPluginTest loads the loopback plug-in by library path
 * instead. It scripts the plug-in's answers and reads its call log through environment variables
 * that its constructor sets and its destructor clears.
 */
#include "host/sms/sms_threads.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "host/excel/tests/recording_backend.h"
#include "host/sms/plugin_sms_gateway.h"
#include "host/sms/sms_methods.h"
#include "platform/eventloop/fake_event_loop.h"

namespace halvane {
namespace {

using Texts = std::vector<std::string>;

// Only the columns the queries use. accountid on t_smssend is the column RefreshStatus filters the
// account by.
constexpr const char* kSchema = R"(
CREATE TABLE t_smsaccount (id INTEGER PRIMARY KEY, account VARCHAR(50), passw VARCHAR(50), corporationid VARCHAR(20),
                           valid BIT DEFAULT 1);
CREATE TABLE t_myinfo (infotype VARCHAR(20), infotxt3 NVARCHAR(255));
CREATE TABLE t_smssend (sid INTEGER PRIMARY KEY AUTOINCREMENT, istimer INTEGER DEFAULT 0, content NTEXT,
                        signname NVARCHAR(50), inc_nick BIT, inc_sign BIT, accountid INTEGER);
CREATE TABLE t_smsto (toid INTEGER PRIMARY KEY AUTOINCREMENT, smsid INTEGER, nickname NVARCHAR(50), mobile VARCHAR(20),
                      makedate DATETIME, sended INTEGER DEFAULT 0, inquired INTEGER DEFAULT 0, serverid INTEGER DEFAULT 0,
                      status NVARCHAR(100));
)";


// Records every call, answers scripted codes, and notices two runs inside it at once.
class FakeSmsGateway : public ISmsGateway {
 public:
  // The codes answered by connect, status and send. nextMessageId is handed out and then
  // incremented on each send, so a test's first send gets 900.
  int32_t connectCode = 0, statusCode = 10, sendCode = 1, nextMessageId = 900;
  // A sleep inside every call widens the window in which two runs could overlap.
  std::chrono::milliseconds delay{0};
  // onConnect runs on every connect; onSend runs on the first send only.
  std::function<void()> onConnect, onSend;

  // The comma operator records the call, then leaves with the code.
  int32_t Sms_DisConnect() override { return enter("DisConnect"), leave(0); }
  int32_t Sms_Proxy(int32_t type, const std::string& host, int32_t port, const std::string&,
                    const std::string&) override {
    return enter("Proxy " + std::to_string(type) + " " + host + " " + std::to_string(port)), leave(0);
  }
  int32_t Sms_Connect(const std::string& server, int32_t corp, const std::string& account, const std::string& pass,
                      int32_t timeout, int32_t mode) override {
    enter("Connect [" + server + "] " + std::to_string(corp) + " " + account + " " + pass + " " +
          std::to_string(timeout) + " " + std::to_string(mode));
    if (onConnect) onConnect();
    return leave(connectCode);
  }
  int32_t Sms_Status(int32_t id) override { return enter("Status " + std::to_string(id)), leave(statusCode); }
  int32_t Sms_SendLong6(const std::string&, const std::string& mobile, const std::string& text, const std::string&,
                        int32_t& id, int32_t, int32_t) override {
    enter("Send " + mobile + " " + text);
    id = nextMessageId++;
    // std::exchange clears onSend before calling it, so the hook fires once and cannot re-enter.
    if (onSend) std::exchange(onSend, nullptr)();
    return leave(sendCode);
  }

  Texts calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool overlapped() const { return overlapped_; }

 private:
  void enter(std::string call) {
    // A nonzero count before this increment means another thread is still between enter and leave,
    // so overlapped is set.
    if (inside_.fetch_add(1) != 0) overlapped_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  int32_t leave(int32_t code) {
    // The delay comes before the decrement, so a call still counts as inside while it sleeps.
    if (delay.count()) std::this_thread::sleep_for(delay);
    inside_.fetch_sub(1);
    return code;
  }
  mutable std::mutex mutex_;
  Texts calls_;
  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
};

// A serial-day clock passed to the database for LocalNow; the tests compare makedate against it as
// formatted text.
double fixedNow() { return 45000.5; }  // 2023-03-15 12:00:00

class SmsTest : public ::testing::Test {
 protected:
  void runSender() { run<TSmsSender>(); }
  void runStatus() { run<TSmsStatusThread>(); }
  template <class Thread>
  void run() {
    // Every run shares the fixture's lock and unwritten queue, the same way SmsMethods shares its
    // own across runs.
    Thread worker(SmsRunContext{db_.sql(), gateway_, lock_, unwritten_, "10.0.0.9"});
    waitDone(worker);
  }
  template <class Thread>
  static void waitDone(const Thread& worker) {
    // Polls Done every millisecond for up to 20 s; a run still going after that fails the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!worker.Done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(worker.Done());
  }
  void exec(const std::string& sql) { db_.sql().ExecuteSql(sql); }
  // Account 3 and the gateway server.
  void account() {
    // The corporation id is stored as text and must reach Connect as 42.
    exec("INSERT INTO t_smsaccount VALUES (3, 'acct', 'secret', '42', 1)");
    exec("INSERT INTO t_myinfo VALUES ('EASYSMS', 'gw.example')");
  }
  std::string q(const std::string& sql) { return db_.query(sql); }
  // A message of the account with one recipient; returns the recipient's toid.
  void recipient(int32_t toid, const std::string& columns, const std::string& values, int32_t istimer = 0,
                 int32_t accountId = 3) {
    // sid equals toid, so each recipient has its own message. The mobile is 1380000 followed by
    // the toid, so toid 7 gives 13800007.
    exec("INSERT INTO t_smssend(sid, istimer, content, accountid) VALUES (" + std::to_string(toid) + ", " +
         std::to_string(istimer) + ", 'Hi', " + std::to_string(accountId) + ")");
    // columns and values are spliced in after the fixed ones, so each must start with a comma, as
    // in ",sended" and ",1".
    exec("INSERT INTO t_smsto(toid, smsid, mobile" + columns + ") VALUES (" + std::to_string(toid) + ", " +
         std::to_string(toid) + ", '1380000" + std::to_string(toid) + "'" + values + ")");
  }

  testing::RecordedDatabase db_{kSchema, fixedNow, shortLockWait()};
  std::shared_ptr<FakeSmsGateway> gateway_ = std::make_shared<FakeSmsGateway>();
  std::mutex lock_;
  UnwrittenOutcomes unwritten_;

 private:
  // A locked database fails a statement after this wait, not the 15 s of production.
  static platform::ado::DatabaseOptions shortLockWait() {
    platform::ado::DatabaseOptions options;
    // Each of WriteOutcome's three tries waits 50 ms here, so a locked outcome fails after roughly
    // 150 ms.
    options.sqlite.busyTimeoutMs = 50;
    return options;
  }
};

TEST_F(SmsTest, WithoutAnAccountTheGatewayIsNeverCalled) {
  runSender();
  runStatus();
  // With no account row Connect returns before its disconnect, so neither kind of run makes any
  // call.
  EXPECT_TRUE(gateway_->calls().empty());
}

TEST_F(SmsTest, ARunConnectsSubmitsAndDisconnectsInOrder) {
  account();
  recipient(7, "", "");
  recipient(9, "", "");
  runSender();
  // The status step asks nothing because no row had been submitted before this run.
  EXPECT_EQ(gateway_->calls(), (Texts{"DisConnect", "Proxy 0 10.0.0.9 8080", "Connect [gw.example] 42 acct secret 10 0",
                                      "Send 13800007 Hi", "Send 13800009 Hi", "DisConnect"}));
  // Code 1 with the first message id 900 keeps the id and leaves inquired 0; makedate comes from
  // the fixed clock.
  EXPECT_EQ(q("SELECT sended || ',' || inquired || ',' || serverid || ',' || status || ',' || makedate FROM t_smsto "
              "WHERE toid=7"),
            "1,0,900,已提交到短信服务器...,2023-03-15 12:00:00");
}

TEST_F(SmsTest, ConnectFailuresEndTheRunWithoutADisconnect) {
  account();
  recipient(7, "", "");
  gateway_->connectCode = -3;
  runSender();
  // Code -3 clears valid. After three calls, disconnect, proxy and connect, the run stops without
  // a closing disconnect.
  EXPECT_EQ(q("SELECT valid FROM t_smsaccount"), "0");
  EXPECT_EQ(gateway_->calls().size(), 3u);
  exec("UPDATE t_smsaccount SET valid=1");
  gateway_->connectCode = -1;
  runStatus();
  // Any other nonzero code leaves valid alone and again stops after three calls, six in all.
  EXPECT_EQ(q("SELECT valid FROM t_smsaccount"), "1");
  EXPECT_EQ(gateway_->calls().size(), 6u);
  EXPECT_EQ(q("SELECT sended FROM t_smsto"), "0");
}

TEST_F(SmsTest, WithoutAServerRowTheServerIsEmpty) {
  exec("INSERT INTO t_smsaccount VALUES (3, 'acct', 'secret', '42', 1)");
  runStatus();
  // With no t_myinfo row the server is empty; the third call is Connect.
  EXPECT_EQ(gateway_->calls().at(2), "Connect [] 42 acct secret 10 0");
}

TEST_F(SmsTest, StatusCodesSetTheTextAndFinality) {
  const struct {
    int32_t code;
    const char* expected;  // status,inquired,serverid; null: untouched
  } cases[] = {
      {-1, nullptr}, {0, nullptr},
      {1, "含有过滤词，等待审核中...,0,55"},
      {2, "提交失败,1,0"}, {5, "提交失败,1,0"}, {6, "号码不支持,1,0"}, {7, "含有过滤词，审核未通过,1,0"},
      {8, "未定义,1,55"}, {9, "未定义,1,55"}, {10, "发送成功,1,55"}, {12, "发送成功,1,55"},
      {11, "发送失败,1,55"}, {13, "发送失败,1,55"}, {14, "未定义,1,55"},
  };
  account();
  // A submitted row with server id 55 and the status old. Each case resets it before running the
  // status thread.
  recipient(1, ",sended,serverid,status", ",1,55,'old'");
  for (const auto& c : cases) {
    exec("UPDATE t_smsto SET inquired=0, serverid=55, status='old'");
    gateway_->statusCode = c.code;
    runStatus();
    EXPECT_EQ(q("SELECT status || ',' || inquired || ',' || serverid FROM t_smsto"),
              c.expected ? c.expected : "old,0,55")
        << c.code;
  }
}

TEST_F(SmsTest, OnlyTheTwentyOldestSubmittedOpenRowsOfTheAccountAreAsked) {
  account();
  for (int32_t i = 1; i <= 21; ++i)
    recipient(i, ",sended,serverid,makedate", ",1," + std::to_string(100 + i) + ",'2023-01-" +
                                                  (i < 10 ? "0" : "") + std::to_string(i) + "'");
  recipient(30, ",sended,serverid", ",1,1");       // id 1: never asked
  // A zero server id, an already inquired row and an unsent row all fall outside the query.
  recipient(31, ",sended,serverid", ",1,0");
  recipient(32, ",sended,serverid,inquired", ",1,132,1");
  recipient(33, ",sended,serverid", ",0,133");
  recipient(34, ",sended,serverid", ",1,134", 0, 4);  // another account
  runStatus();
  Texts asked;
  for (const std::string& call : gateway_->calls())
    if (call.rfind("Status", 0) == 0) asked.push_back(call);
  ASSERT_EQ(asked.size(), 20u);
  // Rows 1 to 20 by makedate give ids 101 to 120. Row 21, the newest, is left for a later run.
  EXPECT_EQ(asked.front(), "Status 101");
  EXPECT_EQ(asked.back(), "Status 120");
}

TEST_F(SmsTest, OnlyUntimedOrDueRecipientsAreSent) {
  account();
  recipient(7, "", "");
  // The timed recipient in the future is skipped, the one with a past makedate is due and sent,
  // and the already sent toid 10 is not sent again.
  recipient(8, ",makedate", ",'2999-01-01 00:00:00'", 1);
  recipient(9, ",makedate", ",'2000-01-01 00:00:00'", 1);
  recipient(10, ",sended", ",1");
  runSender();
  Texts sent;
  for (const std::string& call : gateway_->calls())
    if (call.rfind("Send", 0) == 0) sent.push_back(call);
  EXPECT_EQ(sent, (Texts{"Send 13800007 Hi", "Send 13800009 Hi"}));
}

TEST(SmsText, NicknameAndSignatureAreAddedWhenAskedAndPresent) {
  EXPECT_EQ(ComposeSmsText(true, "Li", "Hi", true, "Dept"), "Li,Hi[Dept]");
  EXPECT_EQ(ComposeSmsText(true, "", "Hi", true, "Dept"), "Hi[Dept]");
  EXPECT_EQ(ComposeSmsText(false, "Li", "Hi", true, ""), "Hi");
  EXPECT_EQ(ComposeSmsText(true, "Li", "Hi", false, "Dept"), "Li,Hi");
}

TEST_F(SmsTest, TheMessageTextComesFromTheRows) {
  account();
  recipient(7, ",nickname", ",'Li'");
  // The flags and the signature are set on the message row; the nickname is on the recipient row.
  exec("UPDATE t_smssend SET inc_nick=1, inc_sign=1, signname='Dept'");
  runSender();
  // Index 3 is the first call after disconnect, proxy and connect.
  EXPECT_EQ(gateway_->calls().at(3), "Send 13800007 Li,Hi[Dept]");
}

TEST_F(SmsTest, SubmitCodesSetTheOutcome) {
  const struct {
    int32_t code;
    const char* expected;  // sended,inquired,serverid,status
  } cases[] = {
      {1, "1,0,900,已提交到短信服务器..."}, {-1, "0,0,0,短信提交失败"}, {-2, "0,0,0,短信提交失败"},
      {0, "1,1,0,0 :帐号到期或余额不足"}, {-3, "1,1,0,-3:帐号过期或余额不足"}, {-4, "1,1,0,内容含有敏感关键字"},
      {-5, "1,1,0,目标号码为黑名单"}, {-6, "1,1,0,未定义"},
  };
  account();
  recipient(7, "", "");
  for (const auto& c : cases) {
    exec("UPDATE t_smsto SET sended=0, inquired=0, serverid=0, status=''");
    gateway_->sendCode = c.code;
    // Reset so that every case sees message id 900; only code 1 stores it.
    gateway_->nextMessageId = 900;
    runSender();
    EXPECT_EQ(q("SELECT sended || ',' || inquired || ',' || serverid || ',' || status FROM t_smsto"), c.expected)
        << c.code;
  }
}

TEST_F(SmsTest, AFailedSubmissionIsSentAgainByTheNextRun) {
  account();
  recipient(7, "", "");
  // Code -2 leaves sended at 0, so the second run gathers toid 7 and sends it again.
  gateway_->sendCode = -2;
  runSender();
  gateway_->sendCode = 1;
  runSender();
  EXPECT_EQ(q("SELECT sended FROM t_smsto"), "1");
  const Texts calls = gateway_->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Send 13800007 Hi"), 2);
}

TEST_F(SmsTest, ARecipientDeletedAfterTheGatherIsSkipped) {
  account();
  recipient(7, "", "");
  recipient(9, "", "");
  // The hook runs after the gather, so toid 7 is in the gathered list but its row is gone when
  // Submit reads it.
  gateway_->onConnect = [this] { exec("DELETE FROM t_smsto WHERE toid=7"); };
  runSender();
  EXPECT_EQ(gateway_->calls().at(3), "Send 13800009 Hi");
}

TEST_F(SmsTest, ADatabaseErrorEndsTheRunAndKeepsEarlierRows) {
  account();
  recipient(7, "", "");
  recipient(9, "", "");
  // After the first submission the next recipient's row can no longer be read.
  gateway_->onSend = [this] { exec("ALTER TABLE t_smssend RENAME TO t_smssend_old"); };
  runSender();
  // The first outcome was written before the rename broke the next read; the run then threw
  // without disconnecting.
  EXPECT_EQ(q("SELECT group_concat(sended) FROM (SELECT sended FROM t_smsto ORDER BY toid)"), "1,0");
  EXPECT_NE(gateway_->calls().back(), "DisConnect");
}

TEST_F(SmsTest, ConcurrentRunsNeverInterleaveNorSendTwice) {
  account();
  for (int32_t i = 1; i <= 5; ++i) recipient(i, "", "");
  // One submitted row gives the status run a Status call, so its gateway calls would mix with the
  // senders' calls if the lock did not hold.
  recipient(20, ",sended,serverid", ",1,120");
  gateway_->delay = std::chrono::milliseconds(2);
  {
    // Three runs start at once on the same lock, queue and gateway.
    TSmsSender a(SmsRunContext{db_.sql(), gateway_, lock_, unwritten_, "p"});
    TSmsStatusThread s(SmsRunContext{db_.sql(), gateway_, lock_, unwritten_, "p"});
    TSmsSender b(SmsRunContext{db_.sql(), gateway_, lock_, unwritten_, "p"});
    waitDone(a);
    waitDone(s);
    waitDone(b);
  }
  EXPECT_FALSE(gateway_->overlapped());
  const Texts calls = gateway_->calls();
  // Whichever sender gathers first takes all five recipients; the other finds them already sent.
  for (int32_t i = 1; i <= 5; ++i)
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Send 1380000" + std::to_string(i) + " Hi"), 1);
}

class SmsPluginTest : public SmsTest {
 protected:
  SmsPluginTest() {
    // Connect answers 0, and send answers code 3 with message id 555. Status falls back to the
    // plug-in's default.
    std::ofstream(script_) << "connect 0\nsend 3 555\n";
    setenv("SMS_LOOPBACK_SCRIPT", script_.c_str(), 1);
    setenv("SMS_LOOPBACK_LOG", log_.c_str(), 1);
  }
  ~SmsPluginTest() override {
    unsetenv("SMS_LOOPBACK_SCRIPT");
    unsetenv("SMS_LOOPBACK_LOG");
  }
  Texts logLines() {
    std::ifstream in(log_);
    Texts lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Both files sit in the test database's directory.
  std::string script_ = (db_.file().dir() / "script").string();
  std::string log_ = (db_.file().dir() / "log").string();
};

TEST_F(SmsPluginTest, ThePluginIsCalledThroughDlopenWithCp936Texts) {
  account();
  exec("INSERT INTO t_smssend(sid, content, accountid) VALUES (1, '你好', 3)");
  exec("INSERT INTO t_smsto(toid, smsid, mobile) VALUES (7, 1, '139')");
  platform::FakeEventLoop loop;
  SmsMethods methods(loop, db_.sql(), [] {
    // SMS_LOOPBACK names the loopback library that the gateway opens.
    return SmsSettings{std::make_shared<PluginSmsGateway>(SMS_LOOPBACK), "192.168.0.1"};
  });
  methods.Message_Send();
  // The plug-in logs no password, and the text appears as the hexadecimal bytes the plug-in
  // received.
  EXPECT_EQ(logLines(), (Texts{"DisConnect", "Proxy 0 192.168.0.1 8080 [][]", "Connect [gw.example] 42 acct 10 0",
                               "SendLong6 139 C4E3BAC3", "DisConnect"}));
  // The scripted positive code 3 keeps id 555 as the serverid.
  EXPECT_EQ(q("SELECT serverid FROM t_smsto"), "555");
}

// Another connection holds the write lock past every wait: the plug-in accepts the first
// message, whose outcome then cannot be written; nothing more is submitted until it is.
TEST_F(SmsPluginTest, AnAcceptedMessageIsNeverSubmittedAgain) {
  account();
  recipient(7, "", "");
  recipient(9, "", "");
  platform::FakeEventLoop loop;
  SmsMethods methods(loop, db_.sql(), [] {
    return SmsSettings{std::make_shared<PluginSmsGateway>(SMS_LOOPBACK), "192.168.0.1"};
  });
  auto sends = [this] {
    Texts sent;
    for (const std::string& line : logLines())
      if (line.rfind("SendLong6", 0) == 0) sent.push_back(line.substr(0, line.rfind(' ')));
    return sent;
  };
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_.file().path().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock on another connection. Reads still succeed, so runs can
  // gather and connect, but every write fails after its busy wait.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The first run submits toid 7, cannot write the outcome and throws. The second run and the
  // status run then throw in WriteUnwritten before any gateway call.
  methods.Message_Send();
  methods.Message_Send();
  methods.Message_UpdateState();
  EXPECT_EQ(sends(), Texts{"SendLong6 13800007"});
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The accepted outcome is still held only in memory.
  EXPECT_EQ(q("SELECT sended FROM t_smsto WHERE toid=7"), "0");
  // This run writes toid 7's kept outcome first, so the gather finds only toid 9.
  methods.Message_Send();
  EXPECT_EQ(sends(), (Texts{"SendLong6 13800007", "SendLong6 13800009"}));
  // Both rows get 555 because the script answers the same id for every send.
  EXPECT_EQ(q("SELECT group_concat(toid || ':' || sended || ',' || serverid, ' ') FROM t_smsto"), "7:1,555 9:1,555");
}

TEST_F(SmsPluginTest, AMissingLibraryIsAFailedConnect) {
  account();
  recipient(7, "", "");
  platform::FakeEventLoop loop;
  // Neither path loads. The account keeps valid 1, so the failure is not reported as code -3.
  for (const char* library : {"", "/nonexistent/libsms.so"}) {
    SmsMethods methods(loop, db_.sql(), [library] {
      return SmsSettings{std::make_shared<PluginSmsGateway>(library), "192.168.0.1"};
    });
    methods.Message_Send();
    methods.Message_UpdateState();
  }
  EXPECT_EQ(q("SELECT sended FROM t_smsto"), "0");
  EXPECT_EQ(q("SELECT valid FROM t_smsaccount"), "1");
}

}  // namespace
}  // namespace halvane
