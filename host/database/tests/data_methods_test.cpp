/*
 * Exercises DataMethods against the office fixture database, with a fake event loop standing in
 * for waiting. The tests check how each method reports a failing statement, that recordsets reach
 * the page and can be disposed, and how saves fill IDGroup, including saves that are rolled back.
 * They also cover a database file that cannot be opened, and nested calls made while a call waits.
 */
#include "host/database/data_methods.h"

#include <gtest/gtest.h>

#include "host/database/tests/office_fixture.h"
#include "host/database/tests/property_bag.h"
#include "platform/ado/db_error.h"
#include "platform/ado/recordset_dispatch.h"
#include "platform/com/late_binding.h"
#include "platform/eventloop/fake_event_loop.h"

namespace halvane {
namespace {

using com::Variant;
using testing::OfficeDatabase;
using testing::PropertyBag;

class DataMethodsTest : public ::testing::Test {
 protected:
  // The connection-string reader returns fixed text, which ReadConnectionString hands back
  // unchanged.
  DataMethodsTest() : methods_(db_.sql(), loop_, [] { return std::string("Provider=Microsoft.Jet.OLEDB.4.0;"); }) {}

  // An entity object as a page builds it.
  com::ComPtr<PropertyBag> entity(const std::string& fieldXml, const std::string& itemXml = "<items/>",
                                  const char* table = "T_ORDER") {
    // TableName is set only when table is not null, so a test can leave it out.
    auto e = PropertyBag::create();
    e->set("FieldXML", Variant(fieldXml)).set("ItemEntityFieldXML", Variant(itemXml));
    if (table) e->set("TableName", Variant(table));
    return e;
  }
  static Variant object(const com::ComPtr<PropertyBag>& bag) { return Variant(static_cast<com::IDispatch*>(bag.get())); }

  OfficeDatabase db_{true};
  platform::FakeEventLoop loop_;
  DataMethods methods_;
};

TEST_F(DataMethodsTest, StatementFailuresPerMethod) {
  // For the same failing statement, ExecSql throws, SelectSql and GetTable return null, and
  // SelectJson returns the error form with the engine's message.
  EXPECT_THROW(methods_.ExternalExecSql("select * from NO_SUCH"), platform::ado::DbError);
  EXPECT_TRUE(methods_.ExternalSelectSql("select * from NO_SUCH").isNull());
  EXPECT_TRUE(methods_.ExternalGetTable("select * from NO_SUCH").isNull());
  EXPECT_EQ(com::VarToStr(methods_.ExternalSelectJson(Variant("select * from NO_SUCH"))),
            "\"result\" :\"-1\",\"returnval\" :\"no such table: NO_SUCH\"\r\n");

  // GetTable returns null for a statement that yields no rows, but the statement has still run, as
  // the changed SEX shows.
  EXPECT_TRUE(methods_.ExternalGetTable("update T_USER set SEX='N' where USER_ID=4").isNull());
  EXPECT_EQ(db_.query("select SEX from T_USER where USER_ID=4"), "N");
  // An empty variant gives empty text, not the error form.
  EXPECT_EQ(com::VarToStr(methods_.ExternalSelectJson(Variant())), "");
  // An empty statement gives a dispatch variant holding a null pointer, not a null variant.
  const Variant nothing = methods_.ExternalSelectSql("");
  EXPECT_EQ(nothing.vt, com::VT_DISPATCH);
  EXPECT_EQ(nothing.pdispVal, nullptr);
  // Puts SEX back and shows that ExecSql returns true.
  EXPECT_EQ(methods_.ExternalExecSql("update T_USER set SEX='M' where USER_ID=4").boolVal, com::VARIANT_TRUE);
  EXPECT_EQ(com::VarToStr(methods_.ReadConnectionString()), "Provider=Microsoft.Jet.OLEDB.4.0;");
}

TEST_F(DataMethodsTest, RecordsetsReachThePageAndCanBeDisposed) {
  Variant rs = methods_.ExternalSelectSql("select USER_NAME from T_USER order by USER_ID");
  ASSERT_EQ(rs.vt, com::VT_DISPATCH);
  EXPECT_EQ(com::getProperty(rs.pdispVal, "RecordCount").lVal, 5);
  // After Dispose the recordset's properties fail, a second Dispose throws, and so does disposing
  // something that is not an object.
  methods_.Dispose(rs);
  EXPECT_NE(com::invokeByName(rs.pdispVal, "EOF", com::DISPATCH_PROPERTYGET, {}, nullptr), com::S_OK);
  EXPECT_THROW(methods_.Dispose(rs), com::ComError);
  EXPECT_THROW(methods_.Dispose(Variant(int32_t(3))), com::ComError);

  auto select = PropertyBag::create();
  auto columns = PropertyBag::create();
  // Built as a page builds an array: the entry under the empty name holds comma-separated column
  // specs, and length gives their count.
  columns->set("", Variant("USER_ID|a|column,USER_NAME|b|column")).set("length", Variant(int32_t(2)));
  select->set("ColumnsSet", Variant(static_cast<com::IDispatch*>(columns.get())))
      .set("TableName", Variant("T_USER"))
      .set("Where", Variant(" and USER_ID=:ID"))
      .set("Sort", Variant(""))
      .set("WhereValueXML", Variant("<r><p><ID ValueType='ftInteger'>3</ID></p></r>"));
  // The :ID parameter in Where takes the integer 3 from WhereValueXML, and the result has the two
  // columns asked for.
  Variant one = methods_.ExternalSelect(object(select));
  ASSERT_EQ(one.vt, com::VT_DISPATCH);
  Variant name = com::getProperty(com::dispatchOf(com::getProperty(one.pdispVal, "Fields")), "Count");
  EXPECT_EQ(name.lVal, 2);
  // An entity that is not an object gives null.
  EXPECT_TRUE(methods_.ExternalSelect(Variant(int32_t(1))).isNull());
}

TEST_F(DataMethodsTest, SavesReportThroughIdGroup) {
  const std::string order = "<m id='T_ORDER' KeyField='ID'><r><NO DataType='ftString' iscolumn='true'>S</NO></r></m>";
  // A detail row linked to T_ORDER.ID whose insert fails, so the whole save must roll back.
  const std::string failingLine =
      "<items><i id='T_LINE' KeyField='ID' action='insert' index='0'><r>"
      "<LinkField Field='ORDER_ID' LinkColumn='ID' LinkTable='T_ORDER'/>"
      "<ORDER_ID DataType='ftInteger' iscolumn='true'>0</ORDER_ID></r></i></items>";
  auto ids = PropertyBag::create();
  ids->set("IDGroup", Variant());

  // The new order gets id 2, and IDGroup reports it with index -1 for the main row.
  EXPECT_EQ(methods_.ExternalInsert(object(entity(order)), object(ids)).boolVal, com::VARIANT_TRUE);
  EXPECT_EQ(com::VarToStr(*ids->get("IDGroup")), "T_ORDER*2*-1|");

  // The rolled-back main row's id 3 is still reported, yet the order count stays at 2.
  EXPECT_EQ(methods_.ExternalInsert(object(entity(order, failingLine)), object(ids)).boolVal, com::VARIANT_FALSE);
  EXPECT_EQ(com::VarToStr(*ids->get("IDGroup")), "T_ORDER*3*-1|");  // rolled back, still reported
  EXPECT_EQ(db_.query("select count(*) from T_ORDER"), "2");

  // An unreadable FieldXML fails the save and leaves IDGroup empty.
  EXPECT_EQ(methods_.ExternalUpdate(object(entity("<m id='T_ORDER'")), object(ids)).boolVal, com::VARIANT_FALSE);
  EXPECT_EQ(com::VarToStr(*ids->get("IDGroup")), "");

  // A delete whose entity has no TableName returns an empty variant.
  EXPECT_TRUE(methods_.ExternalDelete(object(entity(order, "<items/>", nullptr)), object(ids)).isEmpty());

  // Once IDGroup cannot be written, the save reports failure.
  ids->refuseWrites = true;
  EXPECT_EQ(methods_.ExternalInsert(object(entity(order)), object(ids)).boolVal, com::VARIANT_FALSE);
}

TEST(DataMethods, NoDatabase) {
  SqlHelper sql([] { return std::string("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent.mdb"); });
  platform::FakeEventLoop loop;
  DataMethods methods(sql, loop, [] { return std::string(); });
  // The first use of the connection fails with the provider's message alone.
  EXPECT_EQ(com::VarToStr(methods.ExternalSelectJson(Variant("select 1"))), "Could not find file '/nonexistent.mdb'.");
  auto e = PropertyBag::create();
  e->set("FieldXML", Variant("<m id='T' KeyField='ID'><r><A DataType='ftString' iscolumn='true'>x</A></r></m>"))
      .set("ItemEntityFieldXML", Variant("<items/>"))
      .set("TableName", Variant("T"));
  auto ids = PropertyBag::create();
  // The old IDGroup is cleared even though the save fails before anything runs.
  ids->set("IDGroup", Variant("old"));
  EXPECT_EQ(methods.ExternalInsert(Variant(static_cast<com::IDispatch*>(e.get())),
                                   Variant(static_cast<com::IDispatch*>(ids.get())))
                .boolVal,
            com::VARIANT_FALSE);
  EXPECT_EQ(com::VarToStr(*ids->get("IDGroup")), "");
}

TEST_F(DataMethodsTest, NestedCallsWhileWaitingEachGetTheirOwnResult) {
  Variant inner;
  // The posted call runs while the outer call waits in the loop, and each call must get its own
  // result.
  loop_.post([&] { inner = methods_.ExternalSelectSql("select USER_NAME from T_USER where USER_ID=5"); });
  const Variant outer = methods_.ExternalSelectJson(Variant("select USER_NAME from T_USER where USER_ID=1"));
  EXPECT_NE(com::VarToStr(outer).find("\"USER_NAME\":\"Ann\""), std::string::npos);
  ASSERT_EQ(inner.vt, com::VT_DISPATCH);
  Variant field = com::getProperty(com::dispatchOf(com::getProperty(inner.pdispVal, "Fields")), "Count");
  EXPECT_EQ(field.lVal, 1);
}

}  // namespace
}  // namespace halvane
