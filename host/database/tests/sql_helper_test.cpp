/*
 * Runs SqlHelper against the office fixture. The first test pins its entry points: ExecuteSql
 * returns true or throws DbError, OpenSql gives an empty result on any failure, and ExecCommand
 * runs a Command whose parameters SetParamValue binds by name. The second runs the procedures and
 * statement texts the timer actions send, and checks the read marks they leave.
 */
#include "host/database/sql_helper.h"

#include <gtest/gtest.h>

#include "host/database/tests/office_fixture.h"
#include "platform/ado/db_error.h"

namespace halvane {
namespace {

using testing::OfficeDatabase;

TEST(SqlHelper, ThreeWaysToRunAStatement) {
  OfficeDatabase db(true);
  SqlHelper& sql = db.sql();
  EXPECT_TRUE(sql.ExecuteSql("update T_USER set TELNUMBER='10:30' where USER_ID=5"));
  EXPECT_EQ(sql.OpenSql("select TELNUMBER from T_USER where USER_ID=5")->cell(0, 0).text, "10:30");
  EXPECT_THROW(sql.ExecuteSql("update NO_SUCH set A=1"), platform::ado::DbError);
  EXPECT_THROW(sql.ExecuteSql("select :x"), platform::ado::DbError);  // never bound as NULL
  // Unlike ExecuteSql, OpenSql reports a missing table with an empty result rather than by
  // throwing.
  EXPECT_FALSE(sql.OpenSql("select * from NO_SUCH"));
  // An update returns no rows, so OpenSql's result is empty, yet the change is written, as the
  // query after it shows.
  EXPECT_FALSE(sql.OpenSql("update T_USER set SEX='F' where USER_ID=2"));
  EXPECT_EQ(db.query("select SEX from T_USER where USER_ID=2"), "F");

  auto command = std::make_unique<Command>("select USER_NAME from T_USER where USER_ID=:ID");
  // Parameter names match regardless of case: "id" binds the statement's :ID, while a name the
  // statement lacks throws.
  EXPECT_TRUE(SqlHelper::SetParamValue(*command, "id", Value::integer(1)));
  EXPECT_THROW(SqlHelper::SetParamValue(*command, "NOPE", Value::integer(1)), platform::ado::DbError);
  EXPECT_EQ(sql.ExecCommand(std::move(command))->cell(0, 0).text, "Ann");
  // An unbound parameter gives ExecCommand an empty result, where ExecuteSql throws.
  EXPECT_FALSE(sql.ExecCommand(std::make_unique<Command>("select * from T_USER where USER_ID=:ID")));
  EXPECT_EQ(SqlHelper::FieldTypeName(24), "ftWideString");
  EXPECT_EQ(SqlHelper::FieldTypeName(37), "ftFMTBcd");
  // The fixture's clock is fixed, so the server time compares exactly.
  EXPECT_EQ(sql.GetServerDateTime(), testing::fixedNow());
}

TEST(SqlHelper, StoredProceduresOfThePollingActions) {
  OfficeDatabase db(true);
  SqlHelper& sql = db.sql();
  EXPECT_TRUE(sql.ExecuteSql("exec Zelvo_EE_UpdateUserStaus 2,0"));
  const auto members = sql.OpenSql("exec ZELVO_EE_GetMemberList 3,1");
  ASSERT_TRUE(members);
  ASSERT_EQ(members->recordCount(), 2);
  EXPECT_EQ(members->cell(0, members->columnIndex("STATUS")).integer, 1);
  EXPECT_EQ(members->cell(1, members->columnIndex("STATUS")).integer, 1);  // just updated
  EXPECT_TRUE(members->cell(1, members->columnIndex("telnumber")).isNull());

  const auto online = sql.OpenSql(
      "declare @myTime datetime set @myTime=getdate();select UID ,(case when datediff(s,LEAVETIME,@myTime)>30 then 0 "
      "else 1 end) as Status from ZELVO_STATUS");
  ASSERT_TRUE(online);
  EXPECT_EQ(online->recordCount(), 2);

  EXPECT_EQ(sql.OpenSql("exec Zelvo_EE_GetGroupChatMsgReminder 1")->recordCount(), 1);
  const auto priv = sql.OpenSql("exec Zelvo_EE_GetPrivateMsgReminder 1");
  EXPECT_EQ(priv->cell(0, 1).text, "1");

  // The procedure marks what it returns as read for user 5, so the second call for group 1 finds
  // nothing.
  EXPECT_EQ(sql.OpenSql("exec ZELVO_GetGourpHaveNoReadMsg 1,5")->recordCount(), 2);
  EXPECT_EQ(sql.OpenSql("exec ZELVO_GetGourpHaveNoReadMsg 1,5")->recordCount(), 0);  // marked read

  // Same argument shape as the private-message poll: SID is the sender (3) and RID the receiver
  // (1). The last argument is the update that marks the selected rows read, which CURR and GTIME
  // confirm below.
  const std::string rid = "3", sid = "1";
  const auto messages = sql.OpenSql(
      "exec Zelvo_EE_GETMSGBYTABLE 'ZELVO_MSG','ID,SID,DTIME,MSG,MSGTYPE,USER_NAME,SERVERPATH','left join T_USER on "
      "T_USER.USER_ID=ZELVO_MSG.SID','CURR=0 and SID=" + rid + " and RID=" + sid + " order by DTIME asc'," +
      "'update ZELVO_MSG set CURR=1,GTIME=getdate() where ID in (select ID from ZELVO_MSG where CURR=0 and SID=" +
      rid + " and RID=" + sid + ")'");
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->recordCount(), 1);
  EXPECT_EQ(messages->cell(0, messages->columnIndex("USER_NAME")).text, "王芳");
  EXPECT_EQ(messages->cell(0, messages->columnIndex("DTIME")).kind, platform::ado::ValueKind::Date);
  EXPECT_EQ(db.query("select CURR from ZELVO_MSG where ID=1"), "1");
  EXPECT_FALSE(db.query("select GTIME from ZELVO_MSG where ID=1").empty());
}

}  // namespace
}  // namespace halvane
