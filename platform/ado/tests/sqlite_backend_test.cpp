/*
 * Tests SqliteBackend directly: it opens only an existing file, maps declared column types to ADO
 * types and cell kinds, checks statements, binds each Value kind and waits on a locked file. run
 * takes statement text with positional values, opens the file on first use, and returns a
 * StatementResult. That result carries rows for a query and rowsAffected otherwise. Errors surface
 * as DbError, whose message the tests compare directly.
 */
#include "platform/ado/sqlite_backend.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/ado/ole_date.h"
#include "platform/ado/tests/temp_database.h"

namespace platform::ado {
namespace {

using testing::TempDatabase;

// Returns the DbError message thrown by f, or "(no error)", so expected messages compare as
// strings; other exception types propagate.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DbError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(SqliteBackend, MissingFileIsNotCreated) {
  TempDatabase t;
  const std::string missing = (t.dir() / "nope.mdb").string();
  // open must not create a missing file; it names the path in its message and leaves the backend
  // closed.
  SqliteBackend b(missing, {});
  EXPECT_EQ(errorOf([&] { b.open(); }), "Could not find file '" + missing + "'.");
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(b.isOpen());
}

TEST(SqliteBackend, NonSqliteFilesFailAtOpen) {
  TempDatabase t;
  const std::string jet = (t.dir() / "old.mdb").string();
  {
    std::ofstream out(jet, std::ios::binary);
    // A file starting with this header is reported as an "Access database file", while other
    // non-SQLite text gets the library's "file is not a database" message.
    out.write("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    out << std::string(2000, 'x');
  }
  SqliteBackend access(jet, {});
  EXPECT_NE(errorOf([&] { access.open(); }).find("Access database file"), std::string::npos);

  const std::string text = (t.dir() / "notes.txt").string();
  std::ofstream(text) << std::string(4096, 'z');
  SqliteBackend other(text, {});
  EXPECT_NE(errorOf([&] { other.open(); }).find("file is not a database"), std::string::npos);
}

TEST(SqliteBackend, DeclaredTypesGiveAdoTypesAndCells) {
  TempDatabase t(
      "CREATE TABLE T_TYPES (ID INTEGER PRIMARY KEY AUTOINCREMENT, I INT, S SMALLINT, TI TINYINT, B BIGINT, BT BIT,"
      " R REAL, SG SINGLE, M MONEY, D1 DECIMAL(8,0), D2 NUMERIC(12,2), DT DATETIME, DA DATE, TM TIME,"
      " VC VARCHAR(20), C CHAR(4), NV NVARCHAR(50), TX TEXT, NT NTEXT, BN BINARY(4), VB VARBINARY(8), BL BLOB,"
      " G UNIQUEIDENTIFIER, ODD WIBBLE);"
      "INSERT INTO T_TYPES VALUES(1, 2, 3, 4, 5000000000, 1, 0.5, 0.25, 12.3456, 42, 3.5, '2024-03-05 10:30:00',"
      " '2024-03-05', '10:30:00', 'v', 'c', 'n', 't', 'nt', x'01', x'02', x'03', '{G}', 7);"
      "INSERT INTO T_TYPES(ID, DT) VALUES(2, 'not a date');");
  SqliteBackend b(t.path(), {});
  const StatementResult r = b.run({"SELECT * FROM T_TYPES ORDER BY ID", {}});
  ASSERT_TRUE(r.rows);
  const RowSet& rs = *r.rows;
  // Declared types decide the ADO type. INTEGER PRIMARY KEY AUTOINCREMENT is auto-increment, and
  // TEXT maps to a wide string like NVARCHAR. DECIMAL(8,0) becomes an integer while NUMERIC(12,2)
  // is BCD, and an unknown declared type such as WIBBLE falls back to BCD.
  const std::pair<const char*, const char*> expected[] = {
      {"ID", "ftAutoInc"},    {"I", "ftInteger"},   {"S", "ftSmallint"},  {"TI", "ftWord"},
      {"B", "ftLargeint"},    {"BT", "ftBoolean"},  {"R", "ftFloat"},     {"SG", "ftFloat"},
      {"M", "ftBCD"},         {"D1", "ftInteger"},  {"D2", "ftBCD"},      {"DT", "ftDateTime"},
      {"DA", "ftDate"},       {"TM", "ftTime"},     {"VC", "ftString"},   {"C", "ftFixedChar"},
      {"NV", "ftWideString"}, {"TX", "ftWideString"}, {"NT", "ftMemo"},   {"BN", "ftBytes"},
      {"VB", "ftVarBytes"},   {"BL", "ftBlob"},     {"G", "ftGuid"},      {"ODD", "ftBCD"},
  };
  ASSERT_EQ(rs.columnCount(), static_cast<int32_t>(std::size(expected)));
  for (int32_t j = 0; j < rs.columnCount(); ++j) {
    EXPECT_EQ(rs.column(j).name, expected[j].first);
    EXPECT_EQ(fieldTypeName(static_cast<int32_t>(*fieldTypeOfColumn(rs.column(j)))), expected[j].second)
        << rs.column(j).name;
  }
  // VARCHAR(20) gives a definedSize of 20, and NUMERIC(12,2) gives precision 12 and scale 2.
  EXPECT_EQ(rs.column(14).definedSize, 20);
  EXPECT_EQ(rs.column(10).precision, 12);
  EXPECT_EQ(rs.column(10).scale, 2);
  EXPECT_EQ(rs.cell(0, 5).kind, ValueKind::Boolean);
  EXPECT_EQ(rs.cell(0, 8).kind, ValueKind::Currency);
  // MONEY 12.3456 is held as the scaled integer 123456.
  EXPECT_EQ(rs.cell(0, 8).integer, 123456);
  EXPECT_EQ(rs.cell(0, 11).kind, ValueKind::Date);
  EXPECT_EQ(formatIsoDateTime(rs.cell(0, 11).real), "2024-03-05 10:30:00");
  EXPECT_EQ(rs.cell(0, 13).kind, ValueKind::Date);
  EXPECT_EQ(rs.cell(0, 21).kind, ValueKind::Bytes);
  // Text a date column cannot read stays text.
  EXPECT_EQ(rs.cell(1, 11).kind, ValueKind::Text);
  EXPECT_EQ(rs.cell(1, 11).text, "not a date");
  EXPECT_TRUE(rs.cell(1, 1).isNull());
}

TEST(SqliteBackend, ExpressionColumnsTakeTypeFromValues) {
  TempDatabase t;
  SqliteBackend b(t.path(), {});
  // Expression columns have no declared type, so the value in the first row decides. 5000000000
  // needs adBigInt, and a NULL, or no row at all, gives adVarWChar.
  const auto rs = b.run({"SELECT 1 AS A, 5000000000 AS B, 1.5 AS C, 'x' AS D, NULL AS E, x'00' AS F", {}}).rows;
  const int32_t types[] = {adInteger, adBigInt, adDouble, adVarWChar, adVarWChar, adLongVarBinary};
  for (int32_t j = 0; j < 6; ++j) EXPECT_EQ(rs->column(j).adoType, types[j]) << j;
  EXPECT_EQ(b.run({"SELECT 1 AS A WHERE 0", {}}).rows->column(0).adoType, adVarWChar);
}

TEST(SqliteBackend, StatementRules) {
  TempDatabase t("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT);");
  SqliteBackend b(t.path(), {});
  // A second statement is refused before anything runs, so the insert does not take effect.
  EXPECT_EQ(errorOf([&] { b.run({"insert into T(NAME) values('a'); delete from T", {}}); }), kSecondStatement);
  EXPECT_EQ(t.query("select count(*) from T"), "0");
  EXPECT_EQ(errorOf([&] { b.run({"select :x, ?", {}}); }), kNoValueGiven);
  EXPECT_EQ(errorOf([&] { b.run({"-- nothing", {}}); }), kCommandTextNotSet);
  // SQLite's own error text comes through unchanged.
  EXPECT_EQ(errorOf([&] { b.run({"selec 1", {}}); }), "near \"selec\": syntax error");
  // A trailing semicolon and comment are allowed, and the colon inside a quoted string is not a
  // marker.
  EXPECT_EQ(b.run({"select '10:30' as T; -- trailing note", {}}).rows->cell(0, 0).text, "10:30");

  const StatementResult ins = b.run({"insert into T(NAME) values(?)", {Value::text("它's")}});
  EXPECT_FALSE(ins.rows);
  EXPECT_EQ(ins.rowsAffected, 1);
  EXPECT_EQ(t.query("select NAME from T"), "它's");
}

TEST(SqliteBackend, BindsEveryValueKind) {
  TempDatabase t;
  SqliteBackend b(t.path(), {});
  // Booleans bind as 1, currency as its value divided by 10,000 (15000 gives 1.5), dates as ISO
  // text and bytes as a blob.
  const auto rs = b.run({"select typeof(?), typeof(?), ?, ?, ?, ?, typeof(?)",
                         {Value::null(), Value::integer(5), Value::boolean(true), Value::real(0.5),
                          Value::currency(15000), Value::date(*parseIsoDateTime("2024-01-02 03:04:05")),
                          Value::bytes("ab")}})
                     .rows;
  EXPECT_EQ(rs->cell(0, 0).text, "null");
  EXPECT_EQ(rs->cell(0, 1).text, "integer");
  EXPECT_EQ(rs->cell(0, 2).integer, 1);
  EXPECT_EQ(rs->cell(0, 3).real, 0.5);
  EXPECT_EQ(rs->cell(0, 4).real, 1.5);
  EXPECT_EQ(rs->cell(0, 5).text, "2024-01-02 03:04:05");
  EXPECT_EQ(rs->cell(0, 6).text, "blob");
}

TEST(SqliteBackend, LockedDatabaseWaitsForBusyTimeoutThenFails) {
  TempDatabase t("CREATE TABLE T (ID INTEGER PRIMARY KEY);");
  // SqliteOptions sets a 200 ms busy timeout. The run waits close to that long (150 ms tolerance)
  // before failing with SQLite's locked message, and succeeds once the lock is gone.
  SqliteBackend b(t.path(), SqliteOptions{200, true});
  b.open();
  sqlite3* other = nullptr;
  sqlite3_open(t.path().c_str(), &other);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(errorOf([&] { b.run({"insert into T values(1)", {}}); }), "database is locked");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_NO_THROW(b.run({"insert into T values(1)", {}}));
}

}  // namespace
}  // namespace platform::ado

namespace platform::ado {
namespace {

TEST(SqliteBackend, OnlyTheRowIdIsAutoNumbered) {
  struct Case {
    const char* table;
    bool autoNumbered;
  };
  // Only a rowid alias counts as auto-numbered: an INTEGER PRIMARY KEY declared on the column or
  // as a single-column table key, with or without AUTOINCREMENT. DESC, a composite key, INT
  // instead of INTEGER, WITHOUT ROWID or no key at all do not count.
  const Case cases[] = {
      {"CREATE TABLE T (ID INTEGER PRIMARY KEY, X TEXT)", true},
      {"CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, X TEXT)", true},
      {"CREATE TABLE T (ID INTEGER, X TEXT, PRIMARY KEY (ID))", true},
      {"CREATE TABLE T (ID INTEGER PRIMARY KEY DESC, X TEXT)", false},
      {"CREATE TABLE T (ID INTEGER, X INTEGER, PRIMARY KEY (ID, X))", false},
      {"CREATE TABLE T (ID INT PRIMARY KEY, X TEXT)", false},
      {"CREATE TABLE T (ID INTEGER PRIMARY KEY, X TEXT) WITHOUT ROWID", false},
      {"CREATE TABLE T (ID INTEGER, X TEXT)", false},
  };
  for (const Case& c : cases) {
    testing::TempDatabase t(c.table);
    SqliteBackend b(t.path(), {});
    const StatementResult r = b.run({"select ID from T", {}});
    EXPECT_EQ(r.rows->column(0).isAutoIncrement, c.autoNumbered) << c.table;
  }
}

}  // namespace
}  // namespace platform::ado
