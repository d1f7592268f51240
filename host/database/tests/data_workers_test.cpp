/*
 * Exercises the background database workers. Each worker gets a connection helper and a statement
 * or prepared command, is run to completion through WaitForWorker on a fake event loop, and is
 * then read through Result() or result(). The cases cover each result kind of a select, the JSON
 * text of a select, the rollback and id text of a save with detail rows, jobs and error handlers
 * that throw, and a waiting loop that keeps serving posted work while the worker is held.
 */
#include "host/database/data_workers.h"

#include <gtest/gtest.h>

#include <latch>

#include "host/database/tests/fake_entity.h"
#include "host/database/tests/office_fixture.h"
#include "platform/eventloop/fake_event_loop.h"

namespace halvane {
namespace {

using testing::FakeEntity;
using testing::OfficeDatabase;

template <class Worker>
void wait(const Worker& w) {
  // WaitForWorker pumps this loop until the worker reports done. ASSERT in a void helper only
  // returns from the helper, so the test body goes on after a failed wait.
  platform::FakeEventLoop loop;
  ASSERT_EQ(WaitForWorker(loop, w), platform::EventLoop::WaitResult::Satisfied);
}

TEST(DataWorkers, SelectThreadResults) {
  OfficeDatabase db(true);
  {
    // A select that yields rows gives Kind::Rows. The database built with true holds five T_USER
    // rows, as the count asserts.
    TDataSelectThread t(db.sql(), "select USER_NAME from T_USER order by USER_ID", nullptr);
    wait(t);
    ASSERT_EQ(t.Result().kind, SelectResult::Kind::Rows);
    EXPECT_EQ(t.Result().rows->recordCount(), 5);
  }
  {
    // A failing statement yields Kind::Null instead of an exception reaching the test.
    TDataSelectThread t(db.sql(), "select * from NO_SUCH", nullptr);
    wait(t);
    EXPECT_EQ(t.Result().kind, SelectResult::Kind::Null);
  }
  {
    // A statement with no row set also yields Null, yet its change is applied, as the follow-up
    // query shows.
    TDataSelectThread t(db.sql(), "update T_USER set SEX='?' where USER_ID=2", nullptr);
    wait(t);
    EXPECT_EQ(t.Result().kind, SelectResult::Kind::Null);
    EXPECT_EQ(db.query("select SEX from T_USER where USER_ID=2"), "?");
  }
  {
    // Empty text with no prepared command gives NoObject, a kind distinct from a failed statement.
    TDataSelectThread t(db.sql(), "", nullptr);
    wait(t);
    EXPECT_EQ(t.Result().kind, SelectResult::Kind::NoObject);
  }
  {
    FakeEntity e({{"ColumnsSet", "USER_ID|a|column,USER_NAME|b|column"},
                  {"TableName", "T_USER"},
                  {"Where", " and DEPT_ID=:D"},
                  {"Sort", "order by USER_ID"},
                  {"WhereValueXML", "<r><p><D ValueType='ftInteger'>1</D></p></r>"}});
    // With empty text the thread runs the prepared command. Its parameter D is bound to 1 from
    // WhereValueXML, and cell(1, 1) is the second row's second column, USER_NAME.
    TDataSelectThread t(db.sql(), "", EntityCommands(db.sql()).BuildSelectCommand(e));
    wait(t);
    ASSERT_EQ(t.Result().kind, SelectResult::Kind::Rows);
    EXPECT_EQ(t.Result().rows->cell(1, 1).text, "李强");
  }
}

TEST(DataWorkers, JsonThreadResults) {
  OfficeDatabase db(true);
  {
    TDataSelectJsonThread t(db.sql(), "");
    wait(t);
    EXPECT_EQ(t.Result(), "");
  }
  {
    TDataSelectJsonThread t(db.sql(), "select 1 as A");
    wait(t);
    // rfind with position 0 only matches at the start, so this checks that the fragment opens with
    // the record count.
    EXPECT_EQ(t.Result().rfind("\"recordcount\":\"1\"", 0), 0u);
  }
  // A connection string naming a file that does not exist, so the connection fails when the worker
  // first uses it.
  SqlHelper nowhere([] { return std::string("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent.mdb"); });
  TDataSelectJsonThread t(nowhere, "select 1");
  wait(t);
  EXPECT_EQ(t.Result(), "Could not find file '/nonexistent.mdb'.");  // the message alone, not a fragment
}

TEST(DataWorkers, ExecuteThreadResults) {
  OfficeDatabase db;
  FakeEntity e({{"FieldXML", "<m id='T_ORDER' KeyField='ID'><r><NO DataType='ftString' iscolumn='true'>A</NO></r></m>"},
                {"ItemEntityFieldXML",
                 "<items><i id='T_LINE' KeyField='ID' action='insert' index='0'><r>"
                 "<LinkField Field='ORDER_ID' LinkColumn='ID' LinkTable='T_ORDER'/>"
                 "<ORDER_ID DataType='ftInteger' iscolumn='true'>0</ORDER_ID></r></i></items>"}});
  EntityCommands build(db.sql());
  auto items = build.BuildItemCommands(e);
  // The worker owns the save command but only borrows the item list, so items must outlive t.
  TDataExecuteThread t(db.sql(), build.BuildSaveCommand(e, "insert"), &*items, "T_ORDER", "insert");
  wait(t);
  EXPECT_FALSE(t.Success());  // the line has no ITEM: rolled back
  // A rolled-back save still reports its id text, and the count below shows that no order row
  // remained.
  EXPECT_EQ(t.Result(), std::optional<std::string>("T_ORDER*1*-1|"));
  EXPECT_EQ(db.query("select count(*) from T_ORDER"), "0");

  SqlHelper nowhere([] { return std::string("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent.mdb"); });
  ItemCommandList none;
  TDataExecuteThread failed(nowhere, std::make_unique<Command>("insert into T(A)values(1);"), &none, "T", "insert");
  wait(failed);
  EXPECT_FALSE(failed.Result().has_value());  // Null: no connection
  EXPECT_FALSE(failed.Success());
}

TEST(DataWorkers, DoneIsSetWhateverEscapesTheJob) {
  // Each job throws: a standard exception, a non-standard value, and one whose handler throws too.
  // The handler's value becomes the result in the first two. When the handler also throws,
  // result() stays 0, and the worker must still report done or these waits would not be Satisfied.
  OneShotWorker<int> standard([]() -> int { throw std::runtime_error("x"); }, [](std::exception_ptr) { return 7; });
  OneShotWorker<int> foreign([]() -> int { throw 42; }, [](std::exception_ptr) { return 8; });
  OneShotWorker<int> failingHandler([]() -> int { throw 1; },
                                    [](std::exception_ptr) -> int { throw std::runtime_error("y"); });
  wait(standard);
  wait(foreign);
  wait(failingHandler);
  EXPECT_EQ(standard.result(), 7);
  EXPECT_EQ(foreign.result(), 8);
  EXPECT_EQ(failingHandler.result(), 0);
}

TEST(DataWorkers, RowsMadeOnAWorkerAreUsedOnTheWaitingThread) {
  OfficeDatabase db(true);
  platform::FakeEventLoop loop;
  // Holds the job until the loop has run the posted tasks.
  std::latch release(1);
  int passes = 0;
  // The loop keeps running other work while the worker is held.
  OneShotWorker<RowSetPtr> worker(
      [&] {
        release.wait();
        return db.sql().OpenSql("select MSG from ZELVO_MSG order by ID");
      },
      [](std::exception_ptr) { return RowSetPtr(); }, WakeLoop(loop));
  // Posted in order: the counter first, then the release. passes is 1 only if WaitForWorker ran
  // queued tasks while it waited.
  loop.post([&] { ++passes; });
  loop.post([&] { release.count_down(); });
  ASSERT_EQ(WaitForWorker(loop, worker), platform::EventLoop::WaitResult::Satisfied);
  EXPECT_EQ(passes, 1);
  // A null row set would mean the handler ran because the query threw.
  ASSERT_TRUE(worker.result());
  EXPECT_EQ(worker.result()->cell(0, 0).text, "早上好，今天的会议改到十点。");
}

}  // namespace
}  // namespace halvane
