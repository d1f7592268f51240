/*
 * Drives Recordset through its IDispatch interface the way late-bound script would, looking up
 * properties, methods and the default member by name. Rows come from a small SQLite table read by
 * SqliteBackend. The tests check cursor movement, field lookup by name or ordinal, the variant
 * type of each value, GetRows paging, behaviour after Close and the empty set. Field objects taken
 * from a recordset stop yielding Value once it is closed.
 */
#include "platform/ado/recordset_dispatch.h"

#include <gtest/gtest.h>

#include "platform/ado/field_types.h"
#include "platform/ado/sqlite_backend.h"
#include "platform/ado/tests/temp_database.h"
#include "platform/com/coercion.h"
#include "platform/com/late_binding.h"
#include "platform/com/safearray.h"

namespace platform::ado {
namespace {

using com::Variant;

RowSetPtr sampleRows() {
  // Row 1 fills every column and row 2 leaves all but ID null, so the walk sees one value and one
  // null. The returned row set is still used after the temporary database goes out of scope.
  testing::TempDatabase t(
      "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME NVARCHAR(20), S SMALLINT, M MONEY, D DATETIME, B BLOB, F BIT);"
      "INSERT INTO T VALUES (1, 'Ann', 7, 1.5, '2024-05-06 08:00:00', x'0102', 1), (2, NULL, NULL, NULL, NULL, NULL, 0);");
  SqliteBackend b(t.path(), {});
  return b.run({"select * from T order by ID", {}}).rows;
}

std::string text(const Variant& v) { return com::VarToStr(v); }

// rs("NAME") and rs.Fields(0): the default member with an argument.
Variant callDefault(com::IDispatch* d, const Variant& arg) {
  // One argument is passed to DISPID_VALUE with both the method and property-get flags, matching
  // how a call such as rs("NAME") arrives.
  com::VARIANT args[1];
  args[0] = arg;
  com::DISPPARAMS params{args, nullptr, 1, 0};
  Variant result;
  EXPECT_EQ(d->Invoke(com::DISPID_VALUE, com::GUID_NULL, 0, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, &params,
                      &result, nullptr, nullptr),
            com::S_OK);
  return result;
}

TEST(RecordsetDispatch, PagesWalkTheRows) {
  auto rs = Recordset::create(sampleRows());
  com::IDispatch* d = rs.get();
  EXPECT_EQ(com::getProperty(d, "RecordCount").lVal, 2);
  EXPECT_FALSE(com::getProperty(d, "BOF").boolVal);
  Variant fields = com::getProperty(d, "Fields");
  // Fields holds one entry per column, seven here.
  EXPECT_EQ(com::getProperty(com::dispatchOf(fields), "count").lVal, 7);

  std::vector<std::string> names;
  while (!com::getProperty(d, "EOF").boolVal) {
    // Lookup by field name ignores case: "name" finds the NAME column.
    Variant byName = callDefault(d, Variant("name"));
    Variant value = com::getProperty(com::dispatchOf(byName), "Value");
    names.push_back(value.isNull() ? "(null)" : text(value));
    com::callMethod(d, "MoveNext");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Ann", "(null)"}));
  // MoveNext past EOF fails instead of staying put.
  EXPECT_NE(com::invokeByName(d, "MoveNext", com::DISPATCH_METHOD, {}, nullptr), com::S_OK);

  com::callMethod(d, "MoveFirst");
  Variant first = callDefault(com::dispatchOf(fields), Variant(int32_t(0)));
  EXPECT_EQ(text(com::getProperty(com::dispatchOf(first), "Name")), "ID");
  EXPECT_EQ(com::getProperty(com::dispatchOf(first), "Type").lVal, adInteger);
  const Variant item("M");
  Variant money = com::getProperty(com::dispatchOf(fields), "Item", std::span(&item, 1));
  Variant moneyValue = com::getProperty(com::dispatchOf(money), "Value");
  // MONEY arrives as VT_CY, whose integer is scaled by 10,000, so 1.5 becomes 15000.
  EXPECT_EQ(moneyValue.vt, com::VT_CY);
  EXPECT_EQ(moneyValue.cyVal.int64, 15000);
  EXPECT_EQ(com::getProperty(com::dispatchOf(callDefault(d, Variant("S"))), "Value").vt, com::VT_I2);
  EXPECT_EQ(com::getProperty(com::dispatchOf(callDefault(d, Variant("D"))), "Value").vt, com::VT_DATE);
  EXPECT_EQ(com::getProperty(com::dispatchOf(callDefault(d, Variant("F"))), "Value").boolVal, com::VARIANT_TRUE);
  EXPECT_EQ(com::getProperty(com::dispatchOf(callDefault(d, Variant("B"))), "Value").vt, com::VT_ARRAY | com::VT_UI1);
  const Variant missing("NOPE");
  // Asking Fields for an unknown name fails the call.
  EXPECT_NE(com::invokeByName(d, "Fields", com::DISPATCH_PROPERTYGET, std::span(&missing, 1), nullptr), com::S_OK);
}

TEST(RecordsetDispatch, GetRowsIsFieldsByRowsAndMovesOn) {
  auto rs = Recordset::create(sampleRows());
  com::IDispatch* d = rs.get();
  const Variant one(int32_t(1));
  // GetRows(1) returns a two-dimensional array indexed by field first and row second, and advances
  // the cursor one row.
  Variant grid = com::callMethod(d, "GetRows", std::span(&one, 1));
  ASSERT_EQ(grid.vt, com::VT_ARRAY | com::VT_VARIANT);
  int32_t upper = 0;
  com::SafeArrayGetUBound(grid.parray, 1, &upper);
  EXPECT_EQ(upper, 6);  // fields
  com::SafeArrayGetUBound(grid.parray, 2, &upper);
  EXPECT_EQ(upper, 0);  // one row
  // Index {1, 0} is field 1, NAME, in the first row.
  const int32_t at[2] = {1, 0};
  Variant cell;
  com::SafeArrayGetElement(grid.parray, at, &cell);
  EXPECT_EQ(text(cell), "Ann");

  // With no count, GetRows takes the remaining rows, here only row 2, and leaves the recordset at
  // EOF; a further call then fails.
  Variant rest = com::callMethod(d, "GetRows");
  com::SafeArrayGetUBound(rest.parray, 2, &upper);
  EXPECT_EQ(upper, 0);
  EXPECT_TRUE(com::getProperty(d, "EOF").boolVal);
  EXPECT_NE(com::invokeByName(d, "GetRows", com::DISPATCH_METHOD, {}, nullptr), com::S_OK);
}

TEST(RecordsetDispatch, ClosedRecordsetRefusesEverythingButState) {
  auto rs = Recordset::create(sampleRows());
  com::IDispatch* d = rs.get();
  Variant field = callDefault(d, Variant("ID"));
  // After Close, State reads 0 and other members fail with the closed-object description. A field
  // taken before Close no longer yields Value, a second Close fails and the row set is released.
  com::callMethod(d, "Close");
  EXPECT_EQ(com::getProperty(d, "State").lVal, 0);
  std::string description;
  EXPECT_NE(com::invokeByName(d, "EOF", com::DISPATCH_PROPERTYGET, {}, nullptr, &description), com::S_OK);
  EXPECT_EQ(description, "Operation is not allowed when the object is closed.");
  EXPECT_NE(com::invokeByName(com::dispatchOf(field), "Value", com::DISPATCH_PROPERTYGET, {}, nullptr), com::S_OK);
  EXPECT_NE(com::invokeByName(d, "Close", com::DISPATCH_METHOD, {}, nullptr), com::S_OK);
  EXPECT_FALSE(rs->rows());
}

TEST(RecordsetDispatch, EmptySetIsAtBothEndsAndIsFoundBehindAPageObject) {
  // A builder given columns but no rows makes an empty set, where BOF and EOF are both true.
  RowSet::Builder b({ColumnInfo{"A", adInteger}});
  auto rs = Recordset::create(b.finish());
  com::IDispatch* d = rs.get();
  EXPECT_TRUE(com::getProperty(d, "BOF").boolVal);
  EXPECT_TRUE(com::getProperty(d, "EOF").boolVal);
  // Recordset::from recovers the recordset behind its dispatch pointer and returns null for null.
  EXPECT_EQ(Recordset::from(d), rs.get());
  EXPECT_EQ(Recordset::from(nullptr), nullptr);
  // firstMisplacedMember returns -1 for each of the three interface descriptions, meaning none has
  // a misplaced member.
  for (const com::InterfaceDesc* desc : {&kAdoRecordsetDesc, &kAdoFieldsDesc, &kAdoFieldDesc})
    EXPECT_EQ(com::firstMisplacedMember(*desc), -1) << desc->name;
}

}  // namespace
}  // namespace platform::ado
