#include "host/database/timer_actions.h"

#include <gtest/gtest.h>

#include <map>

#include "host/database/save_with_details.h"
#include "host/database/tests/fake_entity.h"
#include "host/database/tests/office_fixture.h"

namespace halvane {
namespace {

using testing::FakeEntity;
using testing::OfficeDatabase;

class FakePage : public PollingPage {
 public:
  std::map<std::string, std::string> elements;
  std::vector<std::string> calls;
  std::string failingCall;  // a call starting with this text throws
  std::string movesOnAt;    // reading this element takes the page to another document
  bool movedOn = false;

  std::string GetElementValue(std::string_view id) override {
    auto it = elements.find(std::string(id));
    if (it == elements.end()) throw std::runtime_error("no element " + std::string(id));
    if (id == movesOnAt) movedOn = true;
    return it->second;
  }
  bool ShowsSameDocument() override { return !movedOn; }
  void ExecScript(const std::string& code) override {
    if (!failingCall.empty() && code.rfind(failingCall, 0) == 0) throw std::runtime_error("script error");
    calls.push_back(code);
  }
};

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
  SqlHelper sql([&] { return db.jetString(); });
  FakePage page;
  page.elements = {{"myidvalue", "1"}, {"txtCurrentGroupNum", ""}, {"txtOrganViewType", ""}};
  run(sql, "EE_GetOnlineUserGroup", page);
  EXPECT_EQ(page.calls, std::vector<std::string>{"UpdateMemberStatusInPage('1,1^^2,0');"});
}

TEST(TimerActions, Reminders) {
  OfficeDatabase db(true);
  FakePage page;
  page.elements = {{"myidvalue", "1"}};
  run(db.sql(), "EE_RemindMessage", page);
  EXPECT_EQ(page.calls, (std::vector<std::string>{"FlashHeadImg('1,g|3,1^4,2');", "FlashRemain();"}));

  page.calls.clear();
  page.elements = {{"myidvalue", "99"}};
  run(db.sql(), "EE_RemindMessage", page);
  EXPECT_EQ(page.calls, (std::vector<std::string>{"FlashHeadImg('|');", "StopFlashRemain();"}));

  page.calls.clear();
  page.failingCall = "FlashHeadImg";
  run(db.sql(), "EE_RemindMessage", page);
  EXPECT_TRUE(page.calls.empty());
}

TEST(TimerActions, GroupMessagesOnceEach) {
  OfficeDatabase db(true, "INSERT INTO ZELVO_MSG (SID, GID, DTIME, MSG, MSGTYPE) VALUES (4, 2, '2024-05-07 00:00:00', 'it''s \"new\"', 'text');"
                          "INSERT INTO ZELVO_MSG (SID, GID, DTIME, MSG, MSGTYPE) VALUES (4, 2, NULL, 'lost', 'text');");
  FakePage page;
  page.elements = {{"gid", "1"}, {"sid", "5"}};
  run(db.sql(), "EE_GetGroupMessage", page);
  run(db.sql(), "EE_GetGroupMessage", page);
  EXPECT_EQ(page.calls, (std::vector<std::string>{
                            "showNewMsg('2024-05-06 10:00:00`^部门群：下午三点培训`^text`^Bob`^@^@"
                            "2024-05-06 10:05:00`^收到`^text`^王芳`^');",
                            "showNewMsg('');"}));
  // A date at midnight shows the date only; quotes reach the page escaped; the Null date sorts
  // first and adds nothing, not even a separator.
  page.calls.clear();
  page.elements = {{"gid", "2"}, {"sid", "5"}};
  run(db.sql(), "EE_GetGroupMessage", page);
  EXPECT_EQ(page.calls, std::vector<std::string>{
                            "showNewMsg('2024-05-07`^it\\'s \\\"new\\\"`^text`^李强`^');"});
}

TEST(TimerActions, MessagesStayUnreadWhenThePageMovesOnWhileItsIdsAreRead) {
  OfficeDatabase db(true);
  const std::string unread =
      "select (select count(*) from ZELVO_MSG where CURR=0) || '/' || (select count(*) from ZELVO_GROUPMSG_READ)";
  const std::string unreadBefore = db.query(unread);
  for (const char* action : {"EE_GetPrivateMessage", "EE_GetGroupMessage"}) {
    FakePage page;
    page.elements = {{"rid", "4"}, {"gid", "1"}, {"sid", "1"}};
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
  EXPECT_EQ(db.query("select CURR from ZELVO_MSG where ID=2"), "1");
  EXPECT_EQ(db.query("select CURR from ZELVO_MSG where ID=1"), "0");
  // A message from a sender no longer in T_USER still reaches the page.
  db.sql().ExecuteSql("insert into ZELVO_MSG(SID,RID,DTIME,MSG,MSGTYPE) values(77,1,'2024-05-08 08:00:00','hi','text')");
  page.calls.clear();
  page.elements = {{"rid", "77"}, {"sid", "1"}};
  run(db.sql(), "EE_GetPrivateMessage", page);
  EXPECT_EQ(page.calls, std::vector<std::string>{"showNewMsg('2024-05-08 08:00:00`^hi`^text`^`^5`^77`^');"});
}

TEST(TimerActions, PrivateMessageSavedWithAPageDateReachesThePage) {
  OfficeDatabase db(true);
  auto field = [](const char* name, const char* type, const char* value) {
    return std::string("<") + name + " DataType='" + type + "' iscolumn='true'>" + value + "</" + name + ">";
  };
  FakeEntity e({{"FieldXML", "<m id='ZELVO_MSG' KeyField='ID'><r>" + field("SID", "ftInteger", "4") +
                                 field("RID", "ftInteger", "1") + field("DTIME", "ftDateTime", "2024/5/9 8:00:00") +
                                 field("MSG", "ftString", "hello") + field("MSGTYPE", "ftString", "text") +
                                 "</r></m>"},
                {"ItemEntityFieldXML", "<items/>"}});
  EntityCommands build(db.sql());
  auto items = build.BuildItemCommands(e);
  std::string idGroup;
  ASSERT_TRUE(SaveWithDetails(db.sql(), "ZELVO_MSG", "insert", build.BuildSaveCommand(e, "insert"), idGroup, &*items));
  FakePage page;
  page.elements = {{"rid", "4"}, {"sid", "1"}};
  run(db.sql(), "EE_GetPrivateMessage", page);
  EXPECT_EQ(page.calls, std::vector<std::string>{
                            "showNewMsg('2024-05-06 09:20:00`^Report attached`^file`^李强`^2`^4`^"
                            "upload/2024/report.xls@^@2024-05-09 08:00:00`^hello`^text`^李强`^5`^4`^');"});
}

TEST(TimerActions, PresenceAndPageFailures) {
  OfficeDatabase db(true);
  FakePage page;
  page.elements = {{"myidvalue", "5"}};
  run(db.sql(), "EE_UpdateUserState", page);
  EXPECT_FALSE(db.query("select LEAVETIME from ZELVO_STATUS where UID=5").empty());
  EXPECT_TRUE(page.calls.empty());

  FakePage empty;
  EXPECT_NO_THROW(run(db.sql(), "EE_UpdateUserState", empty));  // swallowed
  for (const char* action : {"EE_GetOnlineUserGroup", "EE_RemindMessage", "EE_GetGroupMessage", "EE_GetPrivateMessage"})
    EXPECT_THROW(run(db.sql(), action, empty), std::runtime_error) << action;

  // A failing statement still calls the page, with an empty text.
  db.sql().ExecuteSql("delete from HALVANE_PROCEDURE where NAME='ZELVO_GetGourpHaveNoReadMsg'");
  page.elements = {{"gid", "1"}, {"sid", "5"}};
  run(db.sql(), "EE_GetGroupMessage", page);
  EXPECT_EQ(page.calls, std::vector<std::string>{"showNewMsg('');"});
  EXPECT_FALSE(TTimerCB::FindAction("EE_Nothing"));
}

}  // namespace
}  // namespace halvane
