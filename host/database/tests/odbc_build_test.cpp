// The ODBC build: the same database road with the Access string opened through the real
// unixODBC driver manager and the SQLite ODBC driver, registered in a private odbcinst.ini.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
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
    // Maps the Access driver name to the SQLite ODBC driver library and FreeTDS to the TDS driver
    // library, in an odbcinst.ini inside a temporary directory; odbc.ini is written empty so that
    // no data sources are defined for the driver manager to pick up.
    std::ofstream(ini + "/odbcinst.ini") << "[Microsoft Access Driver (*.mdb)]\nDriver=" SQLITE_ODBC_DRIVER "\n\n"
                                         << "[FreeTDS]\nDriver=" TDS_ODBC_DRIVER "\n";
    std::ofstream(ini + "/odbc.ini") << "";
    // The overwrite flag of 1 replaces any ODBCSYSINI or ODBCINI already set in the shell, so a
    // developer's own driver registrations cannot leak into the run.
    setenv("ODBCSYSINI", ini.c_str(), 1);
    setenv("ODBCINI", (ini + "/odbc.ini").c_str(), 1);
  }

 private:
  // Only its directory is used; because it lives as long as the environment, the ini files stay on
  // disk for the whole run.
  platform::ado::testing::TempDatabase dir_;
};

// Registering through a namespace-scope initialiser happens during static initialisation, so the
// environment is in place before main starts the tests; gtest takes ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OdbcEnvironment);

class OdbcBuild : public ::testing::Test {
 protected:
  // The database is the demo schema followed by its seed; the lookup lambda answers every key with
  // an empty string, so only the file path shapes the Access string, and fixedNow pins the clock.
  OdbcBuild()
      : db_(testing::readSourceFile("demo/db/schema.sql") + testing::readSourceFile("demo/db/seed.sql")),
        sql_([this] { return GetConnectionString("access", db_.path(), [](std::string_view) { return ""; }); },
             platform::ado::DatabaseOptions{}, testing::fixedNow) {}
  // db_ is declared before sql_, so it is built first and destroyed last; the lambda in sql_
  // captures this and reads db_.path().
  platform::ado::testing::TempDatabase db_;
  SqlHelper sql_;
};

// The standard build's road and the ODBC build's road open one file side by side.
class BothBuilds : public ::testing::Test {
 protected:
  // T_TYPES has one column per declared type; row 2 fills the nullable columns with NULL and
  // stores a date as '1 May 2024', so both builds must agree on empty values and on dates kept in
  // a non-ISO form.
  BothBuilds()
      : db_(testing::readSourceFile("demo/db/schema.sql") + testing::readSourceFile("demo/db/seed.sql") +
            "CREATE TABLE T_TYPES (ID INTEGER PRIMARY KEY DESC, N NVARCHAR(20), T NTEXT, V VARCHAR(9), C CHAR(2),"
            " M MONEY, G UNIQUEIDENTIFIER, D NUMERIC(10,2), S NUMERIC(5,0), F FLOAT, DT DATETIME, DA DATE, B BIT,"
            " BL BLOB);"
            "INSERT INTO T_TYPES VALUES (1, 'n', 't', 'v', 'c', 1.5, 'g', 2.25, 3, 0.1, '2024-05-01 09:05:00',"
            " '2024-05-01', 1, NULL), (2, NULL, NULL, NULL, NULL, 2, NULL, 3, NULL, 2, '1 May 2024', NULL, 0, NULL);"),
        standard_([this] { return db_.jetString(); }, platform::ado::DatabaseOptions{}, testing::fixedNow),
        odbc_([this] { return GetConnectionString("access", db_.path(), [](std::string_view) { return ""; }); },
              platform::ado::DatabaseOptions{}, testing::fixedNow) {}

  // The outcome of ExecuteSql: "ok" or the error's message.
  static std::string execute(SqlHelper& sql, const std::string& text) {
    // Only DbError is turned into text; any other exception still escapes and fails the test,
    // while equal strings let the two builds be compared with EXPECT_EQ.
    try {
      sql.ExecuteSql(text);
      return "ok";
    } catch (const platform::ado::DbError& e) {
      return e.what();
    }
  }

  platform::ado::testing::TempDatabase db_;
  SqlHelper standard_;
  SqlHelper odbc_;
};

TEST_F(BothBuilds, SameFragmentsForTheSameStatements) {
  const char* const statements[] = {
      "select USER_ID, USER_NAME, TELNUMBER from T_USER where USER_ID<=3 order by USER_ID",
      "select * from T_TYPES order by ID",
      "select * from ZELVO_GROUPMSG_READ",
      "select ID, DTIME, MSG, CURR from ZELVO_MSG order by ID",
      "select count(*) as N, max(DTIME), 1.5 as R, null as Z, 5000000000 as L from ZELVO_MSG",
      "select top 1 USER_NAME from T_USER order by USER_ID desc",
      "exec ZELVO_EE_GetMemberList 3,1",
      "selec 1",
      "select \"x\" from NOWHERE",
      "update T_USER set SEX='F' where USER_ID=2",
  };
  // Every statement must give the same JSON from both helpers, including a misspelt keyword, a
  // missing table, a procedure call and an update; the failing statement is printed on a mismatch.
  for (const char* statement : statements)
    EXPECT_EQ(QueryToJson(odbc_, statement), QueryToJson(standard_, statement)) << statement;
  // What the comparison rests on: the declared types and the row ids as the standard build gives them.
  const std::string types = QueryToJson(odbc_, "select * from T_TYPES order by ID");
  // Each substring pins one mapping: MONEY and NUMERIC(10,2) come out as ftBCD but NUMERIC(5,0) as
  // ftInteger, BIT 1 reads "True", and both DT values come back as the text stored, ISO or not.
  for (const char* expected :
       {"\"FieldType\":\"ftInteger\",\"FieldName\":\"ID\"", "\"ftWideString\",\"FieldName\":\"N\"",
        "\"ftMemo\",\"FieldName\":\"T\"", "\"ftBCD\",\"FieldName\":\"M\"", "\"ftGuid\",\"FieldName\":\"G\"",
        "\"ftBCD\",\"FieldName\":\"D\"", "\"ftInteger\",\"FieldName\":\"S\"", "\"DT\":\"1 May 2024\"",
        "\"DT\":\"2024-05-01 09:05:00\"", "\"B\":\"True\"", "\"M\":\"1.5\""})
    EXPECT_NE(types.find(expected), std::string::npos) << expected << "\n" << types;
  // T_USER.USER_ID reads as ftAutoInc, whereas T_TYPES.ID, declared INTEGER PRIMARY KEY DESC, was
  // expected as plain ftInteger above.
  EXPECT_NE(QueryToJson(odbc_, "select USER_ID from T_USER").find("ftAutoInc"), std::string::npos);
}

TEST_F(BothBuilds, SameWritesAndRefusals) {
  struct Case {
    const char* statement;
    const char* outcome;
  };
  // Each refusal must reach the caller with SQLite's own message word for word, from both builds.
  const Case cases[] = {
      {"insert into T_EMPLOYEE(COMPANY_ID, NAME) values(999, 'orphan')", "FOREIGN KEY constraint failed"},
      {"insert into T_DEPT(DEPT_ID, DEPT_NAME) values(1, 'again')", "UNIQUE constraint failed: T_DEPT.DEPT_ID"},
      {"delete from NOWHERE", "no such table: NOWHERE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(execute(standard_, c.statement), c.outcome) << c.statement;
    EXPECT_EQ(execute(odbc_, c.statement), c.outcome) << c.statement;
  }
  // The refused foreign-key insert left no row, checked straight on the file rather than through
  // either helper.
  EXPECT_EQ(db_.query("select count(*) from T_EMPLOYEE where NAME='orphan'"), "0");

  // Typed parameters are stored alike.
  for (SqlHelper* sql : {&standard_, &odbc_}) {
    // The command is run on the session directly, bypassing ExecuteSql, so only parameter binding
    // is under test; each value is given as text together with a numeric type.
    Command insert("insert into T_TYPES(DT, B, M) values(:DT, :B, :M)");
    SqlHelper::SetParamValue(insert, "DT", 11, Value::text("2024/5/1 9:05:00"));
    SqlHelper::SetParamValue(insert, "B", 5, Value::text("true"));
    SqlHelper::SetParamValue(insert, "M", 7, Value::text("2.5"));
    sql->GetConnection().session().execute(insert);
  }
  // In SQLite an INTEGER PRIMARY KEY DESC is not a row id alias, so ID stays NULL for the two
  // inserted rows, which is how this query selects exactly those rows; both must store the slashed
  // date as ISO text, "true" as integer 1 and "2.5" as real.
  EXPECT_EQ(db_.query("select group_concat(typeof(DT)||' '||DT||' '||typeof(B)||' '||B||' '||typeof(M)||' '||M, '|')"
                      " from T_TYPES where ID is null"),
            "text 2024-05-01 09:05:00 integer 1 real 2.5|text 2024-05-01 09:05:00 integer 1 real 2.5");
}

TEST_F(BothBuilds, SameRefusalsAtOpen) {
  // A file of 4096 'x' bytes is not a database, and gone.mdb is never created: two different ways
  // for an open to fail.
  const std::string junk = (db_.dir() / "junk.mdb").string();
  std::ofstream(junk) << std::string(4096, 'x');
  const std::string missing = (db_.dir() / "gone.mdb").string();
  for (const std::string& path : {junk, missing}) {
    // Taking the helper as an rvalue lets each temporary SqlHelper be built and consumed inside
    // one expression.
    auto openError = [](SqlHelper&& sql) {
      try {
        sql.GetConnection();
        return std::string("opened");
      } catch (const platform::ado::DbError& e) {
        return std::string(e.what());
      }
    };
    const std::string standard = openError(SqlHelper([&] { return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path; }));
    EXPECT_EQ(openError(SqlHelper([&] { return GetConnectionString("access", path, [](std::string_view) { return ""; }); })),
              standard);
    // Guards against both builds agreeing only because both opened the file.
    EXPECT_NE(standard, "opened");
  }
}

TEST_F(BothBuilds, ATransactionHoldsTheWriteLockFromItsStart) {
  // A procedure body that reads messages and then marks them: were another program's write let in
  // between, the mark would wait on that write while the write waits on the read.
  for (SqlHelper* sql : {&standard_, &odbc_}) {
    const char* build = sql == &odbc_ ? "odbc" : "standard";
    platform::ado::Session session = sql->GetConnection().session();
    // After beginTrans and one read, another connection's BEGIN IMMEDIATE must be refused with
    // SQLITE_BUSY in both builds.
    session.beginTrans();
    session.open("select count(*) from ZELVO_MSG where CURR=0");
    sqlite3* other = nullptr;
    sqlite3_open(db_.path().c_str(), &other);
    const int rc = sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, SQLITE_BUSY) << build;
    // The other connection holds a transaction only if the expectation above already failed; it is
    // rolled back so the update below is not blocked.
    if (rc == SQLITE_OK) sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    session.execute("update ZELVO_MSG set CURR=1 where CURR=0");
    session.commitTrans();
    EXPECT_EQ(db_.query("select count(*) from ZELVO_MSG where CURR=0"), "0") << build;
    // Resets CURR so the second helper in the loop starts from the same rows as the first.
    db_.query("update ZELVO_MSG set CURR=0");
  }
}

TEST_F(BothBuilds, APollThatMeetsAnotherProgramsLockIsSkipped) {
  // Not read as "no reminders, nobody online": the page keeps what it shows until a tick reads.
  platform::ado::DatabaseOptions options;
  // A short busy timeout keeps the locked poll from stalling the test.
  options.sqlite.busyTimeoutMs = 100;
  SqlHelper standard([this] { return db_.jetString(); }, options);
  SqlHelper odbc([this] { return GetConnectionString("access", db_.path(), [](std::string_view) { return ""; }); },
                 options);
  sqlite3* other = nullptr;
  sqlite3_open(db_.path().c_str(), &other);
  for (SqlHelper* sql : {&standard, &odbc}) {
    // The connection is opened before the lock is taken, so any failure comes from the poll and
    // not from opening.
    sql->GetConnection();
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Under another connection's exclusive lock the poll yields no value rather than throwing;
    // once the lock is released it yields a value that tests true.
    EXPECT_FALSE(sql->PollSql("exec Zelvo_EE_GetPrivateMsgReminder 1")) << (sql == &odbc ? "odbc" : "standard");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    EXPECT_TRUE(sql->PollSql("exec Zelvo_EE_GetPrivateMsgReminder 1").value());
  }
  sqlite3_close(other);
}

TEST_F(BothBuilds, LockedFileIsWaitedOnAsLongAsTheBusyTimeout) {
  platform::ado::DatabaseOptions options;
  options.sqlite.busyTimeoutMs = 200;
  SqlHelper odbc([this] { return GetConnectionString("access", db_.path(), [](std::string_view) { return ""; }); },
                 options);
  odbc.GetConnection();
  sqlite3* other = nullptr;
  sqlite3_open(db_.path().c_str(), &other);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // With a 200 ms busy timeout the insert must wait at least 150 ms, a margin below the timeout,
  // before failing.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(execute(odbc, "insert into T_DEPT(DEPT_NAME) values('x')"), "database is locked");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(10));  // not the driver's own 100 s
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

TEST_F(OdbcBuild, SavesCommitAndRollBack) {
  auto entity = [](const std::string& item) {
    // The T_LINE item links its ORDER_ID to the ID of the T_ORDER row inserted in the same save.
    return FakeEntity({{"FieldXML",
                        "<m id='T_ORDER' KeyField='ID'><r><NO DataType='ftString' iscolumn='true'>SO-7</NO></r></m>"},
                       {"ItemEntityFieldXML",
                        "<items><i id='T_LINE' KeyField='ID' action='insert' index='0'><r>"
                        "<LinkField Field='ORDER_ID' LinkColumn='ID' LinkTable='T_ORDER'/>"
                        "<ORDER_ID DataType='ftInteger' iscolumn='true'>0</ORDER_ID>" +
                            item + "</r></i></items>"}});
  };
  // One EntityCommands instance builds the commands for both passes.
  EntityCommands build(sql_);
  for (const bool good : {true, false}) {
    // The second pass leaves out the ITEM column, so its line insert fails and the whole save
    // rolls back.
    FakeEntity e = entity(good ? "<ITEM DataType='ftString' iscolumn='true'>Pen</ITEM>" : "");
    auto items = build.BuildItemCommands(e);
    std::string idGroup;
    const bool ok = SaveWithDetails(sql_, "T_ORDER", "insert", build.BuildSaveCommand(e, "insert"), idGroup, &*items);
    EXPECT_EQ(ok, good);
    EXPECT_EQ(idGroup, good ? "T_ORDER*2*-1|T_LINE*3*0|" : "T_ORDER*3*-1|");
  }
  // Only SO-7 joined the seeded SO-0001, which shows the failed pass's order was undone.
  EXPECT_EQ(db_.query("select group_concat(NO) from T_ORDER"), "SO-0001,SO-7");
  EXPECT_EQ(db_.query("select ORDER_ID from T_LINE where ITEM='Pen'"), "2");
}

TEST(OdbcBuildOpen, MissingFileFailsAndIsNotCreated) {
  platform::ado::testing::TempDatabase dir;
  const std::string missing = (dir.dir() / "gone.mdb").string();
  SqlHelper sql([&] { return GetConnectionString("access", missing, [](std::string_view) { return ""; }); });
  EXPECT_THROW(sql.GetConnection(), platform::ado::DbError);
  // The ODBC open of a missing file must fail without leaving an empty database behind.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(OdbcBuildOpen, RefusedSqlServerConnectionIsAStatementFailure) {
  // Nothing listens on port 1 of the loopback address: the login is refused at once.
  SqlHelper sql([] {
    // The "sql" kind gets its server from DataSource, given as host and port; every other key is
    // empty.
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
    // The error text starts without a bracket, so the driver manager's bracketed prefixes have
    // been removed.
    EXPECT_NE(e.what()[0], '[');  // the driver manager's prefixes are gone
  }
  EXPECT_NO_THROW(sql.GetConnection());  // created but not open
  // With a connection that exists but is not open, OpenSql reports false while ExecuteSql throws.
  EXPECT_FALSE(sql.OpenSql("select 1"));
  EXPECT_THROW(sql.ExecuteSql("select 1"), platform::ado::DbError);
}

}  // namespace
}  // namespace halvane
