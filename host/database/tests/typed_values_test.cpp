// Values a page types as dates, booleans and numbers, through the entity commands to the
// embedded database and back into fragments.
#include <gtest/gtest.h>

#include "host/database/entity_commands.h"
#include "host/database/json_fragment.h"
#include "host/database/save_with_details.h"
#include "host/database/tests/fake_entity.h"
#include "host/database/tests/office_fixture.h"
#include "platform/ado/db_error.h"

namespace halvane {
namespace {

using testing::FakeEntity;
using testing::OfficeDatabase;

// Four days around the midnight that starts 2024-05-01: one second before it, exactly at it, 09:05
// that day, and the next midnight.
const char* const kEvents =
    "CREATE TABLE T_EVENT (ID INTEGER PRIMARY KEY, DAY DATETIME, DONE BIT, QTY INTEGER);"
    "INSERT INTO T_EVENT (ID, DAY) VALUES (1, '2024-04-30 23:59:59'), (2, '2024-05-01 00:00:00'),"
    " (3, '2024-05-01 09:05:00'), (4, '2024-05-02 00:00:00');";

// The ids a select of T_EVENT with one DAY condition finds, or "failed".
std::string selectIds(SqlHelper& sql, const std::string& where, const std::string& day) {
  // A select entity with one DAY condition whose :D value is typed as a date-time, the way a
  // page's filter arrives.
  FakeEntity e({{"ColumnsSet", "ID|a|column"},
                {"TableName", "T_EVENT"},
                {"Where", " and DAY" + where + ":D"},
                {"Sort", "order by ID"},
                {"WhereValueXML", "<r><p><D ValueType='ftDateTime'>" + day + "</D></p></r>"}});
  const RowSetPtr rows = sql.ExecCommand(EntityCommands(sql).BuildSelectCommand(e));
  // ExecCommand gives an empty result when the value cannot be converted, which shows as "failed".
  if (!rows) return "failed";
  std::string ids;
  // Ids are joined with no separator, so rows 2, 3 and 4 give "234".
  for (int64_t i = 0; i < rows->recordCount(); ++i) ids += std::to_string(rows->cell(i, 0).integer);
  return ids;
}

TEST(TypedValues, DateFiltersReadTheSystemsDateForms) {
  OfficeDatabase db(false, kEvents);
  // All four forms mean midnight of 1 May, so row 2 counts as on or after that day and row 1 as
  // before it.
  for (const char* day : {"2024-05-01", "2024-5-1", "2024/5/1 0:00:00", "2024-05-01 00:00"}) {
    EXPECT_EQ(selectIds(db.sql(), ">=", day), "234") << day;
    EXPECT_EQ(selectIds(db.sql(), "<", day), "1") << day;
  }
  EXPECT_EQ(selectIds(db.sql(), ">=", "2024-05-01 09:05"), "34");
  // Matches only because the stored midnight and the parsed "2024/5/2" compare equal.
  EXPECT_EQ(selectIds(db.sql(), "=", "2024/5/2"), "4");
  EXPECT_EQ(selectIds(db.sql(), ">=", "May 1st"), "failed");
  // 30 February is rejected rather than rolled over into March.
  EXPECT_EQ(selectIds(db.sql(), ">=", "2024-02-30"), "failed");
}

struct Saved {
  bool ok;
  // An empty text when no new row exists, because the query needs an ID above the four fixture
  // rows.
  std::string stored;  // typeof and value of DAY, DONE and QTY of the new row
};

Saved insertEvent(OfficeDatabase& db, const std::string& day, const std::string& done, const std::string& qty) {
  auto field = [](const char* name, const char* type, const std::string& value) {
    return std::string("<") + name + " DataType='" + type + "' iscolumn='true'>" + value + "</" + name + ">";
  };
  FakeEntity e({{"FieldXML", "<m id='T_EVENT' KeyField='ID'><r>" + field("DAY", "ftDateTime", day) +
                                 field("DONE", "ftBoolean", done) + field("QTY", "ftInteger", qty) + "</r></m>"},
                {"ItemEntityFieldXML", "<items/>"}});
  EntityCommands build(db.sql());
  auto items = build.BuildItemCommands(e);
  std::string idGroup;
  // Each case saves through the same path a page uses, including the empty item list.
  const bool ok = SaveWithDetails(db.sql(), "T_EVENT", "insert", build.BuildSaveCommand(e, "insert"), idGroup, &*items);
  return {ok, db.query("select typeof(DAY)||' '||DAY||' '||typeof(DONE)||' '||DONE||' '||typeof(QTY)||' '||QTY "
                       "from T_EVENT where ID=(select max(ID) from T_EVENT) and ID>4")};
}

TEST(TypedValues, SavesStoreCanonicalValuesOrNothing) {
  struct Case {
    const char *day, *done, *qty;
    bool ok;
    const char* stored;
  };
  // Booleans "True", "-1" and "false", "0" store 1 and 0; " 7 " is trimmed; "2.5" stays real.
  // Dates, including the "T" form, store as canonical text with seconds. Any one unreadable value
  // rejects the whole row.
  const Case cases[] = {
      {"2024/5/1 9:05:00", "True", "12", true, "text 2024-05-01 09:05:00 integer 1 integer 12"},
      {"2024-5-1", "false", " 7 ", true, "text 2024-05-01 00:00:00 integer 0 integer 7"},
      {"2024-05-01 09:05", "-1", "2.5", true, "text 2024-05-01 09:05:00 integer 1 real 2.5"},
      {"2024-05-01T09:05:07", "0", "-3", true, "text 2024-05-01 09:05:07 integer 0 integer -3"},
      {"tomorrow", "True", "1", false, ""},
      {"2024-5-1", "yes", "1", false, ""},
      {"2024-5-1", "True", "12abc", false, ""},
  };
  for (const Case& c : cases) {
    OfficeDatabase db(false, kEvents);
    const Saved saved = insertEvent(db, c.day, c.done, c.qty);
    EXPECT_EQ(saved.ok, c.ok) << c.day << " " << c.done << " " << c.qty;
    EXPECT_EQ(saved.stored, c.stored) << c.day << " " << c.done << " " << c.qty;
    // A rejected save leaves the four fixture rows and no partial row.
    EXPECT_EQ(db.query("select count(*) from T_EVENT"), c.ok ? "5" : "4");
  }
}

TEST(TypedValues, FailedConversionNamesTheField) {
  OfficeDatabase db(false, kEvents);
  Command command("insert into T_EVENT(DAY) values(:DAY)");
  // The text is bound with field type code 11 and executed on the connection's session, so the
  // DbError itself can be inspected.
  SqlHelper::SetParamValue(command, "DAY", 11, Value::text("31.31.2024"));
  try {
    db.sql().GetConnection().session().execute(command);
    FAIL() << "a non-date was written";
  } catch (const platform::ado::DbError& e) {
    EXPECT_STREQ(e.what(), "The value '31.31.2024' given for field 'DAY' is not a date.");
  }
}

TEST(TypedValues, FragmentsShowDatesAndBooleansInTheSystemsFormats) {
  OfficeDatabase db(false,
                    std::string(kEvents) +
                        "UPDATE T_EVENT SET DONE=1 WHERE ID=1; UPDATE T_EVENT SET DONE=0 WHERE ID=2;"
                        "UPDATE T_EVENT SET DAY='1 May 2024' WHERE ID=4;");
  ASSERT_TRUE(insertEvent(db, "2024/5/3 8:00:00", "true", "1").ok);
  const std::string json = QueryToJson(db.sql(), "select DAY, DONE from T_EVENT order by ID");
  // Fields are joined by "\r\n,\r\n". Midnight shows the date only, 1 and 0 show True and False,
  // and a Null boolean shows empty.
  for (const char* expected : {"\"DAY\":\"2024-04-30 23:59:59\"\r\n,\r\n\"DONE\":\"True\"",
                               "\"DAY\":\"2024-05-01\"\r\n,\r\n\"DONE\":\"False\"",
                               "\"DAY\":\"1 May 2024\"\r\n,\r\n\"DONE\":\"\"",  // stored as it was written
                               "\"DAY\":\"2024-05-03 08:00:00\"\r\n,\r\n\"DONE\":\"True\""})
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
  // The declared column types appear in each field's FieldType metadata.
  EXPECT_NE(json.find("\"FieldType\":\"ftDateTime\",\"FieldName\":\"DAY\""), std::string::npos);
  EXPECT_NE(json.find("\"FieldType\":\"ftBoolean\",\"FieldName\":\"DONE\""), std::string::npos);
}

}  // namespace
}  // namespace halvane
