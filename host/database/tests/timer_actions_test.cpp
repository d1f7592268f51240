/*
 * Tests TTimerCB's polling actions. Each is looked up by name and run against a FakePage that
 * supplies element values and records the script calls made. The cases cover how rows become the
 * text lists passed to page functions, and that ids which are not whole numbers never reach a
 * statement. They also check that messages are marked read only while the page still shows the
 * same document, and that a tick meeting a lock is skipped instead of waiting. Two helper classes
 * act as another program with its own SQLite connection: one writes messages in step with the
 * polls, the other holds an exclusive lock.
 */
#include "host/database/timer_actions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include "host/database/data_workers.h"
#include "host/database/save_with_details.h"
#include "host/database/tests/fake_entity.h"
#include "host/database/tests/office_fixture.h"
#include "platform/eventloop/fake_event_loop.h"
#include "platform/eventloop/loop_timer.h"

namespace halvane {
namespace {

using testing::FakeEntity;
using testing::OfficeDatabase;

// Stands in for a page: element values come from a map, and script calls are recorded in the order
// made.
class FakePage : public PollingPage {
 public:
  std::map<std::string, std::string> elements;
  std::vector<std::string> calls;
  std::string failingCall;  // a call starting with this text throws
  // Only the element named here flips movedOn, so the reads made before it still count as the same
  // document.
  std::string movesOnAt;    // reading this element takes the page to another document
  bool movedOn = false;

  std::string GetElementValue(std::string_view id) override {
    auto it = elements.find(std::string(id));
    // A missing element throws, like a page without that field; the actions read their elements
    // outside their own try blocks, so this reaches the caller.
    if (it == elements.end()) throw std::runtime_error("no element " + std::string(id));
    if (id == movesOnAt) movedOn = true;
    return it->second;
  }
  bool ShowsSameDocument() override { return !movedOn; }
  void ExecScript(const std::string& code) override {
    // The rfind at position 0 is a prefix test; a call that throws is not recorded.
    if (!failingCall.empty() && code.rfind(failingCall, 0) == 0) throw std::runtime_error("script error");
    calls.push_back(code);
  }
};

// FindAction ignores case, which the lowercase name in the next test relies on; an unknown name
// fails the test here instead of crashing on a null member pointer.
void run(SqlHelper& sql, const char* action, FakePage& page) {
  TTimerCB cb(sql);
  auto fn = TTimerCB::FindAction(action);
  ASSERT_TRUE(fn) << action;
  (cb.*fn)(page);
}

TEST(TimerActions, MemberListOrOnlineStates) {
  OfficeDatabase db(true);
  struct Case {
    const char* group;
    const char* view;
    std::string call;
  };
  // Only group "Group0" with a whole-number view other than -1 asks for the member list; lowercase
  // "group0", an empty view and -1 all fall to the online states. A view such as "3 or 1=1" fails
  // the whole-number test, so no statement runs and the empty list still reaches the page.
  const Case cases[] = {
      {"Group0", "3", "Tbc_a_GetStringAndDisplay('1,Ann,Sales,1,555,139,F^2,Bob,Sales,0,,138,M');"},
      {"Group0", "-1", "UpdateMemberStatusInPage('1,1^2,0');"},
      {"Group0", "", "UpdateMemberStatusInPage('1,1^2,0');"},
      {"group0", "3", "UpdateMemberStatusInPage('1,1^2,0');"},
      {"Group0", "3 or 1=1", "Tbc_a_GetStringAndDisplay('');"},
  };
  for (const Case& c : cases) {
    FakePage page;
    page.elements = {{"myidvalue", "7"}, {"txtCurrentGroupNum", c.group}, {"txtOrganViewType", c.view}};
    run(db.sql(), "ee_getonlineusergroup", page);
    EXPECT_EQ(page.calls, std::vector<std::string>{c.call}) << c.group << "/" << c.view;
  }
}

TEST(TimerActions, OnlineStatesKeepTheSeparatorOfANullKey) {
  // A database of its own: the office schema's status table cannot hold a row without a user.
  platform::ado::testing::TempDatabase db(
      "CREATE TABLE ZELVO_STATUS (UID INTEGER, LEAVETIME DATETIME);"
      "INSERT INTO ZELVO_STATUS VALUES (1, datetime('now','localtime')), (NULL, NULL), (2, '2020-01-01 00:00:00');");
  // The SqlHelper takes a function that returns the connection string, here the temporary
  // database's.
  SqlHelper sql([&] { return db.jetString(); });
  FakePage page;
  page.elements = {{"myidvalue", "1"}, {"txtCurrentGroupNum", ""}, {"txtOrganViewType", ""}};
  run(sql, "EE_GetOnlineUserGroup", page);
  // Row 1 left just now gives status 1 and row 2's old time gives 0. The Null-UID row in between
  // adds only its separator, hence the "^^".
  EXPECT_EQ(page.calls, std::vector<std::string>{"UpdateMemberStatusInPage('1,1^^2,0');"});
}

TEST(TimerActions, Reminders) {
  OfficeDatabase db(true);
  FakePage page;
  page.elements = {{"myidvalue", "1"}};
  run(db.sql(), "EE_RemindMessage", page);
  // Group reminders and private reminders are joined by "|", so "1,g" and "3,1^4,2" give the text
  // shown, and a non-empty text starts the flashing.
  EXPECT_EQ(page.calls, (std::vector<std::string>{"FlashHeadImg('1,g|3,1^4,2');", "FlashRemain();"}));

  page.calls.clear();
  page.elements = {{"myidvalue", "99"}};
  run(db.sql(), "EE_RemindMessage", page);
  // With no reminders both halves are empty, the text is exactly "|", and the flashing stops.
  EXPECT_EQ(page.calls, (std::vector<std::string>{"FlashHeadImg('|');", "StopFlashRemain();"}));

  page.calls.clear();
  page.failingCall = "FlashHeadImg";
  // The first call throws, and the action's catch also skips the second call, so nothing is
  // recorded.
  run(db.sql(), "EE_RemindMessage", page);
  EXPECT_TRUE(page.calls.empty());
}

TEST(TimerActions, GroupMessagesOnceEach) {
  OfficeDatabase db(true, "INSERT INTO ZELVO_MSG (SID, GID, DTIME, MSG, MSGTYPE) VALUES (4, 2, '2024-05-07 00:00:00', 'it''s \"new\"', 'text');"
                          "INSERT INTO ZELVO_MSG (SID, GID, DTIME, MSG, MSGTYPE) VALUES (4, 2, NULL, 'lost', 'text');");
  FakePage page;
  page.elements = {{"gid", "1"}, {"sid", "5"}};
  run(db.sql(), "EE_GetGroupMessage", page);
  // The first poll marks both group-1 messages read for user 5, so the second poll passes an empty
  // list.
  run(db.sql(), "EE_GetGroupMessage", page);
  EXPECT_EQ(page.calls, (std::vector<std::string>{
                            "showNewMsg('2024-05-06 10:00:00`^部门群：下午三点培训`^text`^Bob`^@^@"
                            "2024-05-06 10:05:00`^收到`^text`^王芳`^');",
                            "showNewMsg('');"}));
  // A date at midnight shows the date only; quotes reach the page escaped; the Null date sorts
  // first and adds nothing, not even a separator.
  page.calls.clear();
  page.elements = {{"gid", "2"}, {"sid", "5"}};
  // The Null-date row comes first while the list is still empty; listOf adds a separator only
  // after text, so nothing precedes the real message.
  run(db.sql(), "EE_GetGroupMessage", page);
  EXPECT_EQ(page.calls, std::vector<std::string>{
                            "showNewMsg('2024-05-07`^it\\'s \\\"new\\\"`^text`^李强`^');"});
}

TEST(TimerActions, MessagesStayUnreadWhenThePageMovesOnWhileItsIdsAreRead) {
  OfficeDatabase db(true);
  const std::string unread =
      "select (select count(*) from ZELVO_MSG where CURR=0) || '/' || (select count(*) from ZELVO_GROUPMSG_READ)";
  // Counts of unread private messages and of group read marks, joined as one string, so any change
  // to either shows.
  const std::string unreadBefore = db.query(unread);
  for (const char* action : {"EE_GetPrivateMessage", "EE_GetGroupMessage"}) {
    FakePage page;
    page.elements = {{"rid", "4"}, {"gid", "1"}, {"sid", "1"}};
    // The actions read gid or rid first and sid second, then ask whether the document is the same;
    // reading sid answers no, so neither statement runs.
    page.movesOnAt = "sid";
    run(db.sql(), action, page);
    EXPECT_TRUE(page.calls.empty()) << action;
  }
  EXPECT_EQ(db.query(unread), unreadBefore);
}

TEST(TimerActions, PrivateMessagesAreReadAndMarked) {
  OfficeDatabase db(true);
  FakePage page;
  page.elements = {{"rid", "4"}, {"sid", "1"}};
  run(db.sql(), "EE_GetPrivateMessage", page);
  EXPECT_EQ(page.calls, std::vector<std::string>{
                            "showNewMsg('2024-05-06 09:20:00`^Report attached`^file`^李强`^2`^4`^"
                            "upload/2024/report.xls');"});
  // Only message 2, from user 4 to user 1, is marked read; message 1 belongs to another
  // conversation and stays unread.
  EXPECT_EQ(db.query("select CURR from ZELVO_MSG where ID=2"), "1");
  EXPECT_EQ(db.query("select CURR from ZELVO_MSG where ID=1"), "0");
  // A message from a sender no longer in T_USER still reaches the page.
  db.sql().ExecuteSql("insert into ZELVO_MSG(SID,RID,DTIME,MSG,MSGTYPE) values(77,1,'2024-05-08 08:00:00','hi','text')");
  page.calls.clear();
  page.elements = {{"rid", "77"}, {"sid", "1"}};
  // The left join gives a Null USER_NAME for sender 77, which messageText turns into an empty
  // field, so the message still shows, with id 5.
  run(db.sql(), "EE_GetPrivateMessage", page);
  EXPECT_EQ(page.calls, std::vector<std::string>{"showNewMsg('2024-05-08 08:00:00`^hi`^text`^`^5`^77`^');"});
}

// A page's entity for a private message from user 4 to user 1, with a date as the page typed it.
FakeEntity privateMessage(const char* date, const char* text) {
  // One column of the entity's FieldXML: the field's type and value as the page would send them.
  auto field = [](const char* name, const char* type, const char* value) {
    return std::string("<") + name + " DataType='" + type + "' iscolumn='true'>" + value + "</" + name + ">";
  };
  return FakeEntity({{"FieldXML", "<m id='ZELVO_MSG' KeyField='ID'><r>" + field("SID", "ftInteger", "4") +
                                      field("RID", "ftInteger", "1") + field("DTIME", "ftDateTime", date) +
                                      field("MSG", "ftString", text) + field("MSGTYPE", "ftString", "text") +
                                      "</r></m>"},
                     {"ItemEntityFieldXML", "<items/>"}});
}

TEST(TimerActions, PrivateMessageSavedWithAPageDateReachesThePage) {
  OfficeDatabase db(true);
  FakeEntity e = privateMessage("2024/5/9 8:00:00", "hello");
  EntityCommands build(db.sql());
  auto items = build.BuildItemCommands(e);
  std::string idGroup;
  // The save stores the page's "2024/5/9 8:00:00" in a form the poll's date reading accepts, so
  // the message is listed after message 2 by DTIME.
  ASSERT_TRUE(SaveWithDetails(db.sql(), "ZELVO_MSG", "insert", build.BuildSaveCommand(e, "insert"), idGroup, &*items));
  FakePage page;
  page.elements = {{"rid", "4"}, {"sid", "1"}};
  run(db.sql(), "EE_GetPrivateMessage", page);
  EXPECT_EQ(page.calls, std::vector<std::string>{
                            "showNewMsg('2024-05-06 09:20:00`^Report attached`^file`^李强`^2`^4`^"
                            "upload/2024/report.xls@^@2024-05-09 08:00:00`^hello`^text`^李强`^5`^4`^');"});
}

// Another program writing messages through a connection of its own while the host polls: each
// message is written once the host has started its next poll, so that every write meets a poll
// however the threads are scheduled.
class MessageWriter {
 public:
  MessageWriter(const std::string& path, std::string insert, int count, const std::atomic<int>& pollsStarted) {
    // The writer runs on its own thread and connection, like a separate program; pollsStarted is
    // read through a reference, so it must outlive the thread, which the destructor's join
    // ensures.
    thread_ = std::thread([this, path, insert = std::move(insert), count, &pollsStarted] {
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      // A long busy timeout makes each insert wait out the host's locks instead of failing, so
      // every message is eventually written.
      sqlite3_busy_timeout(db, 60000);
      // Turning synchronous off skips disk syncs, keeping each of the many inserts quick.
      sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr);
      for (int i = 0; i < count; ++i) {
        while (pollsStarted.load() <= i) std::this_thread::yield();
        const std::string text = "w" + std::to_string(i);
        sqlite3_bind_text(stmt, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        // Only a completed insert counts, so written() can reach the full count only if every
        // insert succeeds.
        if (sqlite3_step(stmt) == SQLITE_DONE) ++written_;
        sqlite3_reset(stmt);
      }
      sqlite3_finalize(stmt);
      sqlite3_close(db);
      // Set after the connection closes, so a reader that sees done knows no further write can
      // come.
      done_ = true;
    });
  }
  ~MessageWriter() { thread_.join(); }
  bool done() const { return done_; }
  int written() const { return written_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> written_{0};
  std::thread thread_;
};

// The message texts (second field of each item) of every showNewMsg call, in order.
std::vector<std::string> shownMessages(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    const std::string head = "showNewMsg('";
    // Strips the "showNewMsg('" head and the three-character "');" tail; an empty list adds
    // nothing.
    std::string list = call.substr(head.size(), call.size() - head.size() - 3);
    for (size_t at = 0; !list.empty();) {
      const size_t end = list.find("@^@", at);
      const std::string item = list.substr(at, end - at);
      // The text is the second field, between the first and second "`^": "d`^hi`^text`^..." gives
      // "hi".
      const size_t field = item.find("`^") + 2;
      out.push_back(item.substr(field, item.find("`^", field) - field));
      if (end == std::string::npos) break;
      // Skips the three characters of the "@^@" item separator; a final item runs to the end of
      // the list.
      at = end + 3;
    }
  }
  return out;
}

TEST(TimerActions, PollingMarksReadOnlyWhatItShowsWhileAnotherProgramWrites) {
  constexpr int kMessages = 100;
  struct Case {
    const char* action;
    std::map<std::string, std::string> elements;
    const char* insert;
    const char* unread;  // the conversation's messages not yet marked read
  };
  const Case cases[] = {
      {"EE_GetPrivateMessage", {{"rid", "4"}, {"sid", "1"}},
       "insert into ZELVO_MSG(SID,RID,DTIME,MSG,MSGTYPE) values(4,1,datetime('now','localtime'),?1,'text')",
       "select count(*) from ZELVO_MSG where SID=4 and RID=1 and CURR=0"},
      {"EE_GetGroupMessage", {{"gid", "1"}, {"sid", "5"}},
       "insert into ZELVO_MSG(SID,GID,DTIME,MSG,MSGTYPE) values(3,1,datetime('now','localtime'),?1,'text')",
       "select count(*) from ZELVO_MSG m where GID=1 and not exists "
       "(select 1 from ZELVO_GROUPMSG_READ r where r.MSGID=m.ID and r.UID=5)"},
  };
  for (const Case& c : cases) {
    OfficeDatabase db(true);
    FakePage page;
    page.elements = c.elements;
    // Messages already unread in the fixture are shown by the first poll and count towards the
    // total checked below.
    const int before = std::stoi(db.query(c.unread));
    int pollsWithMessages = 0;
    std::atomic<int> pollsStarted{0};
    {
      MessageWriter writer(db.file().path(), c.insert, kMessages, pollsStarted);
      while (!writer.done()) {
        const size_t calls = page.calls.size();
        const int written = writer.written();
        // Lets the writer write message number pollsStarted-1 while this poll runs.
        ++pollsStarted;
        // A tick that met the writer's lock was skipped without a page call; the timer ticks again.
        do run(db.sql(), c.action, page);
        while (page.calls.size() == calls);
        // Counts the polls that showed at least one message; more than one proves the writes and
        // polls overlapped.
        if (page.calls.size() > calls && page.calls.back() != "showNewMsg('');") ++pollsWithMessages;
        while (writer.written() == written && !writer.done()) std::this_thread::yield();
      }
      // The writer's scope ends here, and its destructor joins the thread before the last poll
      // runs.
      ASSERT_EQ(writer.written(), kMessages);
    }
    // Picks up whatever the final write left unread.
    run(db.sql(), c.action, page);
    // Every message is shown exactly once, and none is marked read without being shown.
    const std::vector<std::string> shown = shownMessages(page.calls);
    // Any message shown twice or never would change this total.
    EXPECT_EQ(static_cast<int>(shown.size()), before + kMessages) << c.action;
    std::map<std::string, int> seen;
    for (const std::string& m : shown) ++seen[m];
    for (int i = 0; i < kMessages; ++i) EXPECT_EQ(seen["w" + std::to_string(i)], 1) << c.action << " w" << i;
    EXPECT_EQ(db.query(c.unread), "0") << c.action;
    EXPECT_GT(pollsWithMessages, 1) << c.action << ": the polls did not overlap the writes";
  }
}

// Another program holding the database locked (an open write transaction) until told to let go,
// or at most 10 s.
class OutsideLock {
 public:
  explicit OutsideLock(const std::string& path) {
    // The latch holds the constructor until the lock is taken, so a test never starts before the
    // database is locked.
    std::latch locked(1);
    thread_ = std::thread([this, path, &locked] {
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      // An exclusive transaction blocks every other connection's reads and writes until the
      // commit.
      sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
      held_ = true;
      locked.count_down();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate catches a release that came before the wait; the 10-second limit ends the
        // lock even if no release ever comes.
        released_.wait_for(lock, std::chrono::seconds(10), [this] { return release_; });
      }
      held_ = false;
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    });
    locked.wait();
  }
  // Releases before joining, because otherwise the thread would wait out its full 10 seconds.
  ~OutsideLock() {
    release();
    thread_.join();
  }
  bool held() const { return held_; }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    release_ = true;
    released_.notify_all();
  }

 private:
  std::atomic<bool> held_{false};
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  std::thread thread_;
};

TEST(TimerActions, TicksNeverMakeTheWindowsWaitForTheDatabase) {
  OfficeDatabase db(true);
  platform::FakeEventLoop loop;
  FakePage page;
  page.elements = {{"rid", "4"}, {"sid", "1"}};
  TTimerCB cb(db.sql());
  // Opens the host's connection before the lock, so the ticks meet a locked database and not a
  // connection being opened.
  db.sql().GetConnection();  // open, as it is long before any page saves
  OutsideLock outside(db.file().path());

  // A clock on the user-interface thread, and a polling tick as a page registers it; the lock
  // is let go once the clock has ticked 30 times under it.
  int ticksUnderLock = 0, pollsUnderLock = 0;
  size_t callsUnderLock = 0;
  bool letGo = false;
  platform::LoopTimer clock(loop);
  clock.setInterval(100);
  // At 100 ms per tick, the lock is let go after about 3 s, during which the 1000 ms poll timer
  // fires two or three times.
  clock.setOnTimer([&] {
    if (letGo || !outside.held() || ++ticksUnderLock < 30) return;
    letGo = true;
    // Records the page calls made while the lock was held; none are expected.
    callsUnderLock = page.calls.size();
    outside.release();
  });
  platform::LoopTimer poll(loop);
  poll.setInterval(1000);
  poll.setOnTimer([&] {
    if (!letGo && outside.held()) ++pollsUnderLock;
    cb.EE_GetPrivateMessage(page);
  });

  // A page saves a message meanwhile: its worker holds the connection, waiting for the lock,
  // while this thread pumps.
  FakeEntity e = privateMessage("2024-5-9 8:00", "saved");
  EntityCommands build(db.sql());
  auto items = build.BuildItemCommands(e);
  // The save runs on a worker and holds the connection while it waits for the lock; WakeLoop lets
  // it rouse the loop when it finishes.
  TDataExecuteThread save(db.sql(), build.BuildSaveCommand(e, "insert"), &*items, "ZELVO_MSG", "insert",
                          WakeLoop(loop));
  // Pumps the loop until the worker is done, so both timers keep firing on this thread meanwhile.
  WaitForWorker(loop, save);

  // Thirty ticks means the loop never stalled behind the lock or the waiting save.
  EXPECT_EQ(ticksUnderLock, 30) << "the clock stopped while the database was locked";
  EXPECT_GE(pollsUnderLock, 2);
  EXPECT_EQ(callsUnderLock, 0u) << "a tick that could not read skips the page call";
  EXPECT_TRUE(save.Success());
  // Once the lock is gone the ticks read again, and the saved message reaches the page.
  cb.EE_GetPrivateMessage(page);
  const auto shown = shownMessages(page.calls);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "saved"), 1);
}

TEST(TimerActions, PresenceAndPageFailures) {
  OfficeDatabase db(true);
  FakePage page;
  page.elements = {{"myidvalue", "5"}};
  // The presence update only writes LEAVETIME; it makes no page call.
  run(db.sql(), "EE_UpdateUserState", page);
  EXPECT_FALSE(db.query("select LEAVETIME from ZELVO_STATUS where UID=5").empty());
  EXPECT_TRUE(page.calls.empty());

  FakePage empty;
  // This action catches every exception, while the four read by the loop below throw on the first
  // missing element.
  EXPECT_NO_THROW(run(db.sql(), "EE_UpdateUserState", empty));  // swallowed
  for (const char* action : {"EE_GetOnlineUserGroup", "EE_RemindMessage", "EE_GetGroupMessage", "EE_GetPrivateMessage"})
    EXPECT_THROW(run(db.sql(), action, empty), std::runtime_error) << action;

  // A failing statement still calls the page, with an empty text.
  db.sql().ExecuteSql("delete from HALVANE_PROCEDURE where NAME='ZELVO_GetGourpHaveNoReadMsg'");
  page.elements = {{"gid", "1"}, {"sid", "5"}};
  run(db.sql(), "EE_GetGroupMessage", page);
  EXPECT_EQ(page.calls, std::vector<std::string>{"showNewMsg('');"});
  // An unknown name gives a null action.
  EXPECT_FALSE(TTimerCB::FindAction("EE_Nothing"));
}

}  // namespace
}  // namespace halvane
