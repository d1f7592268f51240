/*
 * Exercises Database and its sessions against a temporary SQLite file reached through a
 * file-provider connection string. It covers lazy connection, a single backend under contention,
 * statement checks, table-stored procedures, insert keys and the gate that serialises sessions.
 * Database takes a callable yielding the connection string and, optionally, options and a backend
 * factory, so tests can count how many backends get created. Sessions come from session() or
 * trySession(). A live session keeps trySession on other threads from getting one, and a
 * transaction begun on it keeps other threads' statements waiting until it ends.
 */
#include "platform/ado/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "platform/ado/db_error.h"
#include "platform/ado/tests/temp_database.h"

namespace platform::ado {
namespace {

using testing::TempDatabase;

// Procedure bodies live in HALVANE_PROCEDURE, keyed by a case-insensitive name. {n} splices the
// n-th argument's raw text into the body, while ?n binds it as a value. A body may hold several
// statements separated by semicolons. Mark_Then_Fail updates rows and then fails, so the test can
// check that the whole body rolls back.
constexpr const char* kProcedures =
    "CREATE TABLE HALVANE_PROCEDURE (NAME VARCHAR(128) PRIMARY KEY COLLATE NOCASE, BODY TEXT NOT NULL);"
    "CREATE TABLE MSG (ID INTEGER PRIMARY KEY, SID INTEGER, TXT NVARCHAR(50), CURR INTEGER DEFAULT 0, GTIME DATETIME);"
    "INSERT INTO MSG(ID,SID,TXT) VALUES(1,12,'a'),(2,12,'b'),(3,13,'c');"
    "INSERT INTO HALVANE_PROCEDURE VALUES('Get_Msgs', 'SELECT {2} FROM {1} WHERE {3}; {4}');"
    "INSERT INTO HALVANE_PROCEDURE VALUES('Echo', 'SELECT ?1 AS A, ?2 AS B');"
    "INSERT INTO HALVANE_PROCEDURE VALUES('Mark_Then_Fail', 'UPDATE MSG SET CURR=1; SELECT * FROM NO_SUCH');";

TEST(Database, FirstConnectThrowsLaterStatementsRetryTheOpen) {
  TempDatabase t;
  const std::string path = (t.dir() / "later.db").string();
  // The file at path does not exist yet, so the first connect fails; later statements try the open
  // again instead of keeping the failure.
  Database db([&] { return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path; });
  EXPECT_THROW(db.connect(), DbError);
  // A second connect neither throws nor reopens; only statements run through a session retry the
  // open.
  EXPECT_NO_THROW(db.connect());  // created but not open: no second open here
  EXPECT_FALSE(db.isOpen());
  EXPECT_THROW(db.session().execute("select 1"), DbError);
  // Copying the prepared database into place lets the next statement's retried open succeed.
  std::filesystem::copy_file(t.path(), path);
  EXPECT_EQ(db.session().open("select 1 as X")->cell(0, 0).integer, 1);
  EXPECT_TRUE(db.isOpen());
}

TEST(Database, SimultaneousFirstUseCreatesOneConnection) {
  TempDatabase t;
  std::atomic<int> created{0};
  // The third argument is the backend factory; wrapping createBackend lets the test count how many
  // backends are created.
  Database db([&] { return t.jetString(); }, {}, [&](const ConnectionTarget& target, const DatabaseOptions& o) {
    ++created;
    return createBackend(target, o);
  });
  std::vector<std::thread> threads;
  // The latch releases all eight threads together, so their first connect and session calls race.
  std::latch start(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      db.connect();
      db.session().execute("select 1");
    });
  for (auto& th : threads) th.join();
  // Eight racing first uses still produce exactly one backend.
  EXPECT_EQ(created.load(), 1);
}

TEST(Database, StatementRulesAtTheSession) {
  TempDatabase t("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT);");
  Database db([&] { return t.jetString(); });
  auto s = db.session();
  EXPECT_THROW(s.execute(""), DbError);
  try {
    // open() on a statement that returns no rows throws kObjectClosed, yet the insert has already
    // run, as the count below shows.
    s.open("insert into T(NAME) values('x')");
    FAIL();
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), kObjectClosed);
  }
  EXPECT_EQ(t.query("select count(*) from T"), "1");  // the statement took effect all the same
  Command c("select * from T where NAME=:N or ID=:ID");
  c.setParamValue("N", Value::text("x"));
  // Only N has a value; the unbound :ID makes execute throw rather than bind a null.
  EXPECT_THROW(s.execute(c), DbError);
  c.setParamValue("ID", Value::integer(9));
  EXPECT_EQ(s.open(c)->recordCount(), 1);
  // TOP and @@identity are SQL Server forms that the session rewrites for SQLite, so the second
  // insert's id, 2, comes back.
  EXPECT_EQ(s.open("select top 1 NAME from T order by ID")->cell(0, 0).text, "x");
  s.execute("insert into T(NAME) values('y')");
  EXPECT_EQ(s.open("Select @@identity As NewId")->cell(0, 0).integer, 2);
  // A marker in a comment binds nothing: the values go to the markers the engine sees.
  Command commented("select /* :X */ :Y as V -- :Z");
  commented.setParamValue("Y", Value::integer(2));
  EXPECT_FALSE(commented.hasParameter("X"));
  EXPECT_EQ(s.open(commented)->cell(0, 0).integer, 2);
}

TEST(Database, ProceduresComeFromTheProcedureTable) {
  TempDatabase t(kProcedures);
  Database db([&] { return t.jetString(); });
  auto s = db.session();
  // Procedure names match case-insensitively, so get_msgs finds Get_Msgs. The four raw arguments
  // fill the table, columns, condition and a trailing update. The select returns the two SID 12
  // rows, and the update marks them and stamps GTIME.
  const auto rows = s.open(
      "exec get_msgs 'MSG','ID,TXT','CURR=0 and SID=12 order by ID','update MSG set CURR=1,GTIME=getdate() where SID=12'");
  ASSERT_EQ(rows->recordCount(), 2);
  EXPECT_EQ(rows->cell(1, 1).text, "b");
  EXPECT_EQ(t.query("select group_concat(ID) from MSG where CURR=1"), "1,2");
  EXPECT_FALSE(t.query("select GTIME from MSG where ID=1").empty());

  // A doubled quote in a literal unescapes to one quote, and NULL binds as a null value.
  const auto echo = s.open("exec Echo 'it''s', NULL");
  EXPECT_EQ(echo->cell(0, 0).text, "it's");
  EXPECT_TRUE(echo->cell(0, 1).isNull());

  try {
    s.execute("exec Missing 1");
    FAIL();
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "Could not find stored procedure 'Missing'.");
  }
  // A raw argument cannot smuggle in a second statement.
  EXPECT_THROW(s.open("exec get_msgs 'MSG','ID','1=1; delete from MSG',''"), DbError);
  EXPECT_EQ(t.query("select count(*) from MSG"), "3");
}

TEST(Database, ProcedureBodyRunsAsOneTransaction) {
  TempDatabase t(kProcedures);
  Database db([&] { return t.jetString(); });
  auto s = db.session();
  // The body's update is undone when its later select fails, and no transaction is left open.
  EXPECT_THROW(s.execute("exec Mark_Then_Fail"), DbError);
  EXPECT_EQ(t.query("select count(*) from MSG where CURR=1"), "0");
  EXPECT_FALSE(s.inTransaction());
  // Inside a caller's transaction the body joins it: the caller decides.
  s.beginTrans();
  s.execute("exec get_msgs 'MSG','ID','SID=12','update MSG set CURR=1 where SID=12'");
  s.rollbackTrans();
  EXPECT_EQ(t.query("select count(*) from MSG where CURR=1"), "0");
}

TEST(Database, AnInsertGivesTheKeyOfTheRowItInserted) {
  TempDatabase t(
      "CREATE TABLE OTHER (ID INTEGER PRIMARY KEY);"
      "CREATE TABLE AUTO (ID INTEGER PRIMARY KEY AUTOINCREMENT, N TEXT);"
      "CREATE TABLE GIVEN (ID INT PRIMARY KEY, N TEXT);"
      "CREATE TABLE CODED (CODE VARCHAR(10) PRIMARY KEY, N TEXT);"
      "CREATE TABLE NOROWID (ID INTEGER PRIMARY KEY, N TEXT) WITHOUT ROWID;"
      "CREATE TABLE SKIPPED (ID INTEGER PRIMARY KEY, N TEXT);"
      "CREATE TRIGGER SKIP BEFORE INSERT ON SKIPPED BEGIN SELECT RAISE(IGNORE); END;"
      "INSERT INTO AUTO(N) VALUES('a'),('b');");
  Database db([&] { return t.jetString(); });
  struct Case {
    const char* table;
    const char* key;
    const char* insert;
    const char* expected;  // nullptr: no key
  };
  // AUTO yields the generated id 3 after its two seeded rows, and GIVEN and CODED return the key
  // value written, whether integer or text. A WITHOUT ROWID table, a row dropped by a
  // RAISE(IGNORE) trigger and an ignored duplicate yield no key.
  const Case cases[] = {
      {"AUTO", "ID", "insert into AUTO([N])values('c');", "3"},
      {"GIVEN", "ID", "insert into GIVEN([ID],[N])values(7001,'x');", "7001"},
      {"GIVEN", "ID", "insert into GIVEN([ID],[N])values(7000,'y');", "7000"},
      {"CODED", "CODE", "insert into CODED([CODE],[N])values('K1','x');", "K1"},
      {"NOROWID", "ID", "insert into NOROWID([ID],[N])values(5,'x');", nullptr},
      {"SKIPPED", "ID", "insert into SKIPPED([N])values('x');", nullptr},
      {"GIVEN", "ID", "insert or ignore into GIVEN([ID],[N])values(7001,'again');", nullptr},
  };
  for (const Case& c : cases) {
    auto s = db.session();
    // Inserting into OTHER first leaves 99 as the last row id, so a key read from the wrong source
    // would show up as 99.
    s.execute("insert into OTHER values(99)");  // an earlier row id that must not come back
    Command insert(c.insert, false);
    // setInsertKey names the table and key column whose value the result should report.
    insert.setInsertKey({c.table, c.key});
    const StatementResult r = s.execute(insert);
    if (!c.expected) {
      EXPECT_FALSE(r.insertedKey) << c.insert;
    } else {
      ASSERT_TRUE(r.insertedKey) << c.insert;
      const Value key = r.insertedKey->value(0, 0);
      EXPECT_EQ(key.kind() == ValueKind::Text ? key.asText() : std::to_string(key.asInteger()), c.expected);
    }
    // Reading the key must not leave a transaction open on the session.
    EXPECT_FALSE(s.inTransaction());
    s.execute("delete from OTHER");
  }
  EXPECT_EQ(t.query("select count(*) from NOROWID"), "1");  // the row went in all the same
}

TEST(Database, ProceduresWithoutProcedureTableAreUnknown) {
  TempDatabase t;
  Database db([&] { return t.jetString(); });
  // Without a procedure table, every exec call fails with DbError.
  EXPECT_THROW(db.session().execute("exec P 1"), DbError);
}

TEST(Database, TransactionHoldsTheGateAgainstOtherThreads) {
  TempDatabase t("CREATE TABLE T (ID INTEGER PRIMARY KEY, WHO TEXT);");
  Database db([&] { return t.jetString(); });
  std::latch saveStarted(1);
  std::atomic<bool> otherDone{false};
  std::thread other;
  {
    auto save = db.session();
    save.beginTrans();
    save.execute("insert into T(WHO) values('save')");
    other = std::thread([&] {
      saveStarted.wait();
      // While save holds the gate this insert waits, so it is neither done early nor rolled back
      // along with save's work.
      db.session().execute("insert into T(WHO) values('other')");
      otherDone = true;
    });
    saveStarted.count_down();
    // The 50 ms sleep gives the other thread time to finish, which it would do if the gate did not
    // hold it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherDone.load());  // waits at the gate instead of joining the transaction
    save.rollbackTrans();
  }
  other.join();
  // Only the other thread's row survives, because save's row was rolled back before the gate
  // opened.
  EXPECT_EQ(t.query("select group_concat(WHO) from T"), "other");
}

TEST(Database, ATrySessionNeverWaits) {
  TempDatabase t(kProcedures);
  Database db([&] { return t.jetString(); });
  db.connect();
  {
    auto held = db.session();
    bool got = true;
    // trySession from another thread returns empty at once while held owns the gate.
    std::thread([&] { got = db.trySession().has_value(); }).join();
    EXPECT_FALSE(got);
  }
  // Another program's lock fails the statements at once. The lock is let go once they came
  // back (or after 10 s, when a statement that waited would then succeed).
  sqlite3* other = nullptr;
  sqlite3_open(t.path().c_str(), &other);
  // A separate sqlite3 handle takes an exclusive lock on the same file.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::promise<void> returned;
  // The holder releases the lock once the promise is set, or after 10 s at most, so the test
  // cannot hang.
  std::thread holder([&, done = returned.get_future()] {
    done.wait_for(std::chrono::seconds(10));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  });
  auto s = db.trySession();
  ASSERT_TRUE(s);
  // A trySession's statements fail at once with DbBusy instead of waiting on the lock. The exec
  // call also reports busy, rather than saying the procedure is unknown.
  EXPECT_THROW(s->execute("select * from MSG"), DbBusy);
  EXPECT_THROW(s->execute("exec Echo 1, 2"), DbBusy);  // busy, not an unknown procedure
  returned.set_value();
  holder.join();
  // Once the lock is gone, the same session works again.
  EXPECT_EQ(s->open("select count(*) from MSG")->cell(0, 0).integer, 3);
}

TEST(Database, SessionEndingInsideTransactionRollsBack) {
  TempDatabase t("CREATE TABLE T (ID INTEGER PRIMARY KEY);");
  Database db([&] { return t.jetString(); });
  {
    auto s = db.session();
    s.beginTrans();
    s.execute("insert into T values(1)");
  }
  // Ending the session inside a transaction rolls it back and frees the gate for the next session.
  EXPECT_EQ(t.query("select count(*) from T"), "0");
  EXPECT_NO_THROW(db.session().execute("insert into T values(2)"));
}

}  // namespace
}  // namespace platform::ado
