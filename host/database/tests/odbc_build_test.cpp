// The ODBC build: the same database road with the Access string opened through the real
// unixODBC driver manager and the SQLite ODBC driver, registered in a private odbcinst.ini.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "host/database/connection_config.h"
#include "host/database/json_fragment.h"
#include "host/database/save_with_details.h"
#include "host/database/tests/fake_entity.h"
#include "host/database/tests/office_fixture.h"
#include "platform/ado/db_error.h"

namespace halvane {
namespace {

using testing::FakeEntity;

// Registers the drivers before the driver manager is first used.
class OdbcEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string ini = dir_.dir().string();
    std::ofstream(ini + "/odbcinst.ini") << "[Microsoft Access Driver (*.mdb)]\nDriver=" SQLITE_ODBC_DRIVER "\n\n"
                                         << "[FreeTDS]\nDriver=" TDS_ODBC_DRIVER "\n";
    std::ofstream(ini + "/odbc.ini") << "";
    setenv("ODBCSYSINI", ini.c_str(), 1);
    setenv("ODBCINI", (ini + "/odbc.ini").c_str(), 1);
  }

 private:
  platform::ado::testing::TempDatabase dir_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OdbcEnvironment);

class OdbcBuild : public ::testing::Test {
 protected:
  OdbcBuild()
      : db_(testing::readSourceFile("demo/db/schema.sql") + testing::readSourceFile("demo/db/seed.sql")),
        sql_([this] { return GetConnectionString("access", db_.path(), [](std::string_view) { return ""; }); },
             platform::ado::DatabaseOptions{}, testing::fixedNow) {}
  platform::ado::testing::TempDatabase db_;
  SqlHelper sql_;
};

TEST_F(OdbcBuild, StatementsAndFragmentsThroughTheDriverManager) {
  EXPECT_EQ(QueryToJson(sql_, "select USER_ID, USER_NAME from T_USER where USER_ID=3"),
            "\"recordcount\":\"1\",\"colcount\":\"2\"\r\n"
            ",\"result\" :\"1\",\"returnval\" :\"操作成功\",\"pageIndex\":\"1\",\"table\":[\r\n{\r\n"
            "\"USER_ID\":\"3\"\r\n,\r\n\"USER_NAME\":\"王芳\"\r\n}\r\n]\r\n,\"col\":[\r\n"
            "{\"FieldIndex\":\"0\",\"FieldType\":\"ftAutoInc\",\"FieldName\":\"USER_ID\"}\r\n,\r\n"
            "{\"FieldIndex\":\"1\",\"FieldType\":\"ftString\",\"FieldName\":\"USER_NAME\"}\r\n]\r\n\r\n");
  const auto msg = sql_.OpenSql("select DTIME, MSG, CURR from ZELVO_MSG where ID=1");
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->cell(0, 0).kind, platform::ado::ValueKind::Date);
  EXPECT_EQ(msg->cell(0, 1).text, "早上好，今天的会议改到十点。");
  EXPECT_EQ(msg->cell(0, 2).integer, 0);
  EXPECT_THROW(sql_.ExecuteSql("select * from T_USER where USER_ID=:ID"), platform::ado::DbError);
  EXPECT_FALSE(sql_.OpenSql("update T_USER set SEX='F' where USER_ID=2"));
  EXPECT_EQ(db_.query("select SEX from T_USER where USER_ID=2"), "F");
  // The dialect applies: the driver reports an SQLite engine.
  EXPECT_EQ(sql_.OpenSql("select top 1 USER_NAME from T_USER order by USER_ID desc")->cell(0, 0).text, "陈静");
  EXPECT_EQ(sql_.OpenSql("exec ZELVO_EE_GetMemberList 3,1")->recordCount(), 2);
}

TEST_F(OdbcBuild, SavesCommitAndRollBack) {
  auto entity = [](const std::string& item) {
    return FakeEntity({{"FieldXML",
                        "<m id='T_ORDER' KeyField='ID'><r><NO DataType='ftString' iscolumn='true'>SO-7</NO></r></m>"},
                       {"ItemEntityFieldXML",
                        "<items><i id='T_LINE' KeyField='ID' action='insert' index='0'><r>"
                        "<LinkField Field='ORDER_ID' LinkColumn='ID' LinkTable='T_ORDER'/>"
                        "<ORDER_ID DataType='ftInteger' iscolumn='true'>0</ORDER_ID>" +
                            item + "</r></i></items>"}});
  };
  EntityCommands build(sql_);
  for (const bool good : {true, false}) {
    FakeEntity e = entity(good ? "<ITEM DataType='ftString' iscolumn='true'>Pen</ITEM>" : "");
    auto items = build.BuildItemCommands(e);
    std::string idGroup;
    const bool ok = SaveWithDetails(sql_, "T_ORDER", "insert", build.BuildSaveCommand(e, "insert"), idGroup, &*items);
    EXPECT_EQ(ok, good);
    EXPECT_EQ(idGroup, good ? "T_ORDER*2*-1|T_LINE*3*0|" : "T_ORDER*3*-1|");
  }
  EXPECT_EQ(db_.query("select group_concat(NO) from T_ORDER"), "SO-0001,SO-7");
  EXPECT_EQ(db_.query("select ORDER_ID from T_LINE where ITEM='Pen'"), "2");
}

TEST(OdbcBuildOpen, MissingFileFailsAndIsNotCreated) {
  platform::ado::testing::TempDatabase dir;
  const std::string missing = (dir.dir() / "gone.mdb").string();
  SqlHelper sql([&] { return GetConnectionString("access", missing, [](std::string_view) { return ""; }); });
  EXPECT_THROW(sql.GetConnection(), platform::ado::DbError);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(OdbcBuildOpen, RefusedSqlServerConnectionIsAStatementFailure) {
  // Nothing listens on port 1 of the loopback address: the login is refused at once.
  SqlHelper sql([] {
    return GetConnectionString("sql", "", [](std::string_view key) {
      if (key == "DataSource") return std::string("127.0.0.1,1");
      if (key == "UserID") return std::string("sa");
      return std::string();
    });
  });
  try {
    sql.GetConnection();
    FAIL() << "connected to nothing";
  } catch (const platform::ado::DbError& e) {
    EXPECT_NE(std::string(e.what()), "");
    EXPECT_NE(e.what()[0], '[');  // the driver manager's prefixes are gone
  }
  EXPECT_NO_THROW(sql.GetConnection());  // created but not open
  EXPECT_FALSE(sql.OpenSql("select 1"));
  EXPECT_THROW(sql.ExecuteSql("select 1"), platform::ado::DbError);
}

}  // namespace
}  // namespace halvane
