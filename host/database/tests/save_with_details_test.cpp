/*
 * Tests SaveWithDetails, which runs a main command and its item commands together, commits or
 * rolls back, and reports new keys in an id group string. The helpers field and item write the
 * entity texts, and save turns them into commands through EntityCommands, as a page would, before
 * saving. Each id group record reads table*newId*index|, with -1 as the main row's index, as the
 * expectations show. Most tests build their own OfficeDatabase, so rows carry over only within a
 * single test.
 */
#include "host/database/save_with_details.h"

#include <gtest/gtest.h>

#include "host/database/tests/fake_entity.h"
#include "host/database/tests/office_fixture.h"
#include "platform/ado/db_error.h"

namespace halvane {
namespace {

using testing::FakeEntity;
using testing::OfficeDatabase;

// Names and values are spliced in unescaped, so test values avoid XML special characters.
std::string field(const std::string& name, const std::string& value, const char* type = "ftString") {
  return "<" + name + " DataType='" + type + "' iscolumn='true'>" + value + "</" + name + ">";
}

std::string item(const std::string& table, const std::string& action, int index, const std::string& fields,
                 const std::string& linkField = "", const std::string& linkTable = "") {
  // The LinkField element is written only when a link table is given, and its LinkColumn is always
  // ID.
  std::string link;
  if (!linkTable.empty())
    link = "<LinkField Field='" + linkField + "' LinkColumn='ID' LinkTable='" + linkTable + "'/>";
  return "<i id='" + table + "' KeyField='ID' action='" + action + "' index='" + std::to_string(index) + "'><row>" +
         link + fields + "</row></i>";
}

struct Outcome {
  bool ok = false;
  std::string idGroup;
};

// Builds the commands from the entity texts as the page method does, then saves.
Outcome save(SqlHelper& sql, const std::string& table, const std::string& action, const std::string& mainFields,
             const std::string& items, const std::string& key = "ID") {
  // key becomes the main table's KeyField; the item texts carry their own KeyField of ID.
  FakeEntity e({{"FieldXML", "<m id='" + table + "' KeyField='" + key + "'><row>" + mainFields + "</row></m>"},
                {"ItemEntityFieldXML", "<items>" + items + "</items>"}});
  EntityCommands build(sql);
  auto command = build.BuildSaveCommand(e, action);
  auto list = build.BuildItemCommands(e);
  Outcome o;
  // A null list is passed when BuildItemCommands gives none, which SaveWithDetails refuses.
  o.ok = SaveWithDetails(sql, table, action, std::move(command), o.idGroup, list ? &*list : nullptr);
  return o;
}

TEST(SaveWithDetails, InsertWithTwoLinkedLines) {
  OfficeDatabase db;
  const Outcome o = save(db.sql(), "T_ORDER", "insert", field("NO", "SO-1"),
                         item("T_LINE", "insert", 0, field("ORDER_ID", "0", "ftInteger") + field("ITEM", "Pen"),
                              "ORDER_ID", "T_ORDER") +
                             item("T_LINE", "insert", 1, field("ORDER_ID", "0", "ftInteger") + field("ITEM", "Ink"),
                                  "ORDER_ID", "T_ORDER"));
  EXPECT_TRUE(o.ok);
  // The order gets id 1 at index -1, the lines ids 1 and 2 at indices 0 and 1, and both lines had
  // their ORDER_ID of 0 replaced by 1.
  EXPECT_EQ(o.idGroup, "T_ORDER*1*-1|T_LINE*1*0|T_LINE*2*1|");
  EXPECT_EQ(db.query("select group_concat(ORDER_ID || ':' || ITEM) from T_LINE"), "1:Pen,1:Ink");
}

TEST(SaveWithDetails, UpdateKeepsTheLinkValueOfTheText) {
  OfficeDatabase db(true);  // order 1 exists
  const Outcome o = save(db.sql(), "T_ORDER", "update", field("ID", "1", "ftInteger") + field("NO", "SO-9"),
                         item("T_LINE", "insert", 0, field("ORDER_ID", "1", "ftInteger") + field("ITEM", "Cable"),
                              "ORDER_ID", "T_ORDER"));
  EXPECT_TRUE(o.ok);
  // An update records no id for the main row; the seed holds two lines, so the new line is id 3,
  // and its ORDER_ID of 1 is kept.
  EXPECT_EQ(o.idGroup, "T_LINE*3*0|");
  EXPECT_EQ(db.query("select NO from T_ORDER where ID=1"), "SO-9");
  EXPECT_EQ(db.query("select ORDER_ID from T_LINE where ITEM='Cable'"), "1");
}

TEST(SaveWithDetails, DeleteWithoutItemsCommits) {
  OfficeDatabase db(true);
  const Outcome o = save(db.sql(), "T_LINE", "delete", field("ID", "2", "ftInteger"), "");
  EXPECT_TRUE(o.ok);
  // A delete with no items records no ids, and one seeded line remains.
  EXPECT_EQ(o.idGroup, "");
  EXPECT_EQ(db.query("select count(*) from T_LINE"), "1");
}

TEST(SaveWithDetails, UnlinkedItemsRunAfterLinkedOnesAndSameIndexRunsOnce) {
  OfficeDatabase db;
  const Outcome o =
      save(db.sql(), "T_ORDER", "insert", field("NO", "SO-2"),
           item("T_LINE", "insert", 0, field("ORDER_ID", "77", "ftInteger") + field("ITEM", "Loose"), "ORDER_ID",
                "T_NOWHERE") +
               item("T_LINE", "insert", 1, field("ORDER_ID", "0", "ftInteger") + field("ITEM", "Linked"), "ORDER_ID",
                    "T_ORDER") +
               item("T_LINE", "insert", 1, field("ORDER_ID", "5", "ftInteger") + field("ITEM", "Twin")));
  EXPECT_TRUE(o.ok);
  // The linked item at index 1 runs and gets ORDER_ID 1; the item linked to T_NOWHERE runs later,
  // keeps its 77 and records no id; the second index-1 item, Twin, never runs.
  EXPECT_EQ(o.idGroup, "T_ORDER*1*-1|T_LINE*1*1|");
  EXPECT_EQ(db.query("select group_concat(ID || ':' || ORDER_ID || ':' || ITEM) from T_LINE"), "1:1:Linked,2:77:Loose");
}

TEST(SaveWithDetails, RowsTheLinkedPassNeverReachesAreNoOnesParent) {
  OfficeDatabase db;
  // A second T_ORDER row without a link, and one linked to a table the save never reaches: the
  // T_LINE row can only mean the main row.
  const Outcome o =
      save(db.sql(), "T_ORDER", "insert", field("NO", "SO-4"),
           item("T_ORDER", "insert", 0, field("NO", "SO-5")) +
               item("T_ORDER", "insert", 1, field("NO", "SO-6"), "NO", "T_NOWHERE") +
               item("T_LINE", "insert", 2, field("ORDER_ID", "0", "ftInteger") + field("ITEM", "Pen"), "ORDER_ID",
                    "T_ORDER"));
  EXPECT_TRUE(o.ok);
  // The unlinked T_ORDER row and the one linked to T_NOWHERE still go in as orders 2 and 3, but
  // the line's ORDER_ID is filled from the main row's id, 1.
  EXPECT_EQ(o.idGroup, "T_ORDER*1*-1|T_LINE*1*2|");
  EXPECT_EQ(db.query("select group_concat(ID || NO) from T_ORDER"), "1SO-4,2SO-5,3SO-6");
  EXPECT_EQ(db.query("select ORDER_ID from T_LINE"), "1");
}

TEST(SaveWithDetails, ThreeLevelChain) {
  OfficeDatabase db;
  const Outcome o = save(
      db.sql(), "T_ORDER", "insert", field("NO", "SO-3"),
      item("T_LINE", "insert", 0, field("ORDER_ID", "0", "ftInteger") + field("ITEM", "A"), "ORDER_ID", "T_ORDER") +
          item("T_SUB", "insert", 1, field("LINE_ID", "0", "ftInteger") + field("NOTE", "n"), "LINE_ID", "T_LINE"));
  EXPECT_TRUE(o.ok);
  // Each level receives its parent's new id: the line gets ORDER_ID 1 and the sub row gets LINE_ID
  // 1.
  EXPECT_EQ(o.idGroup, "T_ORDER*1*-1|T_LINE*1*0|T_SUB*1*1|");
  EXPECT_EQ(db.query("select LINE_ID from T_SUB"), "1");
}

TEST(SaveWithDetails, FailuresRollBackEverything) {
  OfficeDatabase db(false,
                    "CREATE TABLE T_FK (ID INTEGER PRIMARY KEY, ORDER_REF INTEGER REFERENCES T_ORDER(ID) DEFERRABLE "
                    "INITIALLY DEFERRED);");
  const std::string line = field("ORDER_ID", "0", "ftInteger") + field("ITEM", "ok");
  struct Case {
    const char* name;
    std::string action, mainFields, items, idGroup;
  };
  // Each case gives the id group that remains after the failure; an empty group means no id was
  // recorded, not even the main row's.
  const Case cases[] = {
      {"failing detail insert", "insert", field("NO", "X"),
       item("T_LINE", "insert", 0, line, "ORDER_ID", "T_ORDER") +
           item("T_LINE", "insert", 1, field("ORDER_ID", "0", "ftInteger"), "ORDER_ID", "T_ORDER"),
       "T_ORDER*1*-1|T_LINE*1*0|"},
      {"failing main", "insert", field("NOPE", "X"), "", ""},
      {"failing remaining item", "insert", field("NO", "X"), item("T_LINE", "update", 0, field("ITEM", "x")),
       "T_ORDER*1*-1|"},
      {"commit refused by a deferred constraint", "insert", field("NO", "X"),
       item("T_FK", "insert", 0, field("ORDER_REF", "999", "ftInteger")), "T_ORDER*1*-1|"},
      // Two inserted T_LINE rows under the order: which of their ids would the T_SUB row get?
      {"ambiguous link table", "insert", field("NO", "X"),
       item("T_LINE", "insert", 0, line, "ORDER_ID", "T_ORDER") +
           item("T_LINE", "insert", 1, line, "ORDER_ID", "T_ORDER") +
           item("T_SUB", "insert", 2, field("LINE_ID", "0", "ftInteger"), "LINE_ID", "T_LINE"),
       ""},
      {"an item linked to its own main table", "insert", field("NO", "X"),
       item("T_ORDER", "insert", 0, field("NO", "Y"), "NO", "T_ORDER") +
           item("T_LINE", "insert", 1, line, "ORDER_ID", "T_ORDER"),
       ""},
      {"unknown action of an item", "insert", field("NO", "X"), item("T_LINE", "merge", 0, ""), "T_ORDER*1*-1|"},
      {"delete that would have no key", "delete", field("NO", "X"), "", ""},
  };
  for (const Case& c : cases) {
    const Outcome o = save(db.sql(), "T_ORDER", c.action, c.mainFields, c.items);
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.idGroup, c.idGroup) << c.name;
    // After every case the three tables together hold no rows, so all writes made inside the
    // failing save were undone, including rows whose ids the group still names.
    EXPECT_EQ(db.query("select (select count(*) from T_ORDER) + (select count(*) from T_LINE) + "
                       "(select count(*) from T_FK)"),
              "0")
        << c.name;
  }
  // The connection is still usable after every rollback.
  EXPECT_TRUE(save(db.sql(), "T_ORDER", "insert", field("NO", "after"), "").ok);
}

TEST(SaveWithDetails, NewIdsAreTheKeysOfTheInsertedRows) {
  // A key that is not the row id (set by a trigger here), and a table whose trigger drops every insert.
  OfficeDatabase db(false,
                    "CREATE TABLE T_HEAD (ID INT PRIMARY KEY, NO VARCHAR(20));"
                    "CREATE TRIGGER HEAD_ID AFTER INSERT ON T_HEAD BEGIN "
                    "UPDATE T_HEAD SET ID = NEW.rowid + 7000 WHERE rowid = NEW.rowid; END;"
                    "CREATE TABLE T_QUIET (ID INTEGER PRIMARY KEY, NO VARCHAR(20));"
                    "CREATE TRIGGER QUIET BEFORE INSERT ON T_QUIET BEGIN SELECT RAISE(IGNORE); END;");
  const std::string line = field("ORDER_ID", "0", "ftInteger") + field("ITEM", "Pen");
  Outcome o = save(db.sql(), "T_HEAD", "insert", field("NO", "H-1"), item("T_LINE", "insert", 0, line, "ORDER_ID", "T_HEAD"));
  EXPECT_TRUE(o.ok);
  // The trigger sets ID to rowid + 7000, so 7001 is reported and given to the line: the key
  // column's value is read, not the row id.
  EXPECT_EQ(o.idGroup, "T_HEAD*7001*-1|T_LINE*1*0|");
  EXPECT_EQ(db.query("select ORDER_ID from T_LINE where ID=1"), "7001");
  // No row went in: no id, and its detail row is not handed the previous insert's (T_LINE's 1).
  o = save(db.sql(), "T_QUIET", "insert", field("NO", "Q-1"), item("T_LINE", "insert", 0, line, "ORDER_ID", "T_QUIET"));
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.idGroup, "T_LINE*2*0|");
  // A parent with no new id gives its detail row a link value of -1.
  EXPECT_EQ(db.query("select ORDER_ID from T_LINE where ID=2"), "-1");
}

TEST(SaveWithDetails, AKeyThatIsNoWholeNumberIsNoNewId) {
  // Keys the table fills itself, as a text: only a whole number is an id the detail rows can take.
  OfficeDatabase db(false,
                    "CREATE TABLE T_GUID (ID VARCHAR(36) PRIMARY KEY DEFAULT ('3f2a9c01'), NO VARCHAR(20));"
                    "CREATE TABLE T_WORD (ID VARCHAR(36) PRIMARY KEY DEFAULT ('k-0001'), NO VARCHAR(20));"
                    "CREATE TABLE T_REAL (ID REAL PRIMARY KEY DEFAULT (2.5), NO VARCHAR(20));"
                    "CREATE TABLE T_CODE (ID VARCHAR(36) PRIMARY KEY DEFAULT ('7001'), NO VARCHAR(20));");
  // Only a text key holding a whole number, like '7001', is reported and given to the line; the
  // others record no main id and leave the line's ORDER_ID at -1.
  const std::pair<const char*, const char*> cases[] = {
      {"T_GUID", "-1"}, {"T_WORD", "-1"}, {"T_REAL", "-1"}, {"T_CODE", "7001"}};
  int line = 0;
  for (const auto& [table, link] : cases) {
    const Outcome o = save(db.sql(), table, "insert", field("NO", "N"),
                           item("T_LINE", "insert", 0, field("ORDER_ID", "0", "ftInteger") + field("ITEM", "Pen"),
                                "ORDER_ID", table));
    // Lines are numbered across the loop because all four saves write to the same T_LINE table.
    ++line;
    EXPECT_TRUE(o.ok) << table;
    const std::string lineRecord = "T_LINE*" + std::to_string(line) + "*0|";
    EXPECT_EQ(o.idGroup, std::string(link) == "-1" ? lineRecord : std::string(table) + "*" + link + "*-1|" + lineRecord)
        << table;
    EXPECT_EQ(db.query("select ORDER_ID from T_LINE where ID=" + std::to_string(line)), link) << table;
  }
}

TEST(SaveWithDetails, AnInsertWhoseKeyFieldNamesNoColumnGivesTheRowId) {
  // An insert's text holds no key: with an empty KeyField, or one the table lacks, the row still
  // goes in and its new id is its row id.
  for (const char* key : {"", "ORDER_NO", "Order No"}) {
    OfficeDatabase db;
    const Outcome o = save(db.sql(), "T_ORDER", "insert", field("NO", "SO-1"),
                           item("T_LINE", "insert", 0, field("ORDER_ID", "0", "ftInteger") + field("ITEM", "Pen"),
                                "ORDER_ID", "T_ORDER"),
                           key);
    EXPECT_TRUE(o.ok) << key;
    EXPECT_EQ(o.idGroup, "T_ORDER*1*-1|T_LINE*1*0|") << key;
    EXPECT_EQ(db.query("select ORDER_ID from T_LINE"), "1") << key;
  }
}

TEST(SaveWithDetails, MissingCommandsFailBeforeAnythingRuns) {
  OfficeDatabase db;
  std::string idGroup;
  ItemCommandList none;
  // A null main command, or a null item list, returns false before anything runs: no id is
  // recorded and no row is written.
  EXPECT_FALSE(SaveWithDetails(db.sql(), "T_ORDER", "insert", nullptr, idGroup, &none));
  EXPECT_FALSE(SaveWithDetails(db.sql(), "T_ORDER", "insert",
                               std::make_unique<Command>("insert into T_ORDER(NO)values('x');"), idGroup, nullptr));
  EXPECT_EQ(idGroup, "");
  EXPECT_EQ(db.query("select count(*) from T_ORDER"), "0");
}

TEST(SaveWithDetails, LinkLoopsEndWithEachItemRunOnce) {
  OfficeDatabase db(true);
  // T_LINE under T_ORDER, T_SUB under T_LINE, and T_LINE again under T_SUB: a loop of table names.
  // A command run twice would fail the save, so success shows each ran once.
  const Outcome o = save(
      db.sql(), "T_ORDER", "update", field("ID", "1", "ftInteger") + field("NO", "SO-1"),
      item("T_LINE", "update", 0, field("ID", "2", "ftInteger") + field("ITEM", "a"), "ID", "T_ORDER") +
          item("T_SUB", "insert", 1, field("LINE_ID", "2", "ftInteger") + field("NOTE", "b"), "LINE_ID", "T_LINE") +
          item("T_LINE", "update", 2, field("ID", "0", "ftInteger") + field("ITEM", "c"), "ID", "T_SUB"));
  EXPECT_TRUE(o.ok);
  // Only the T_SUB insert records an id; the two updates record none.
  EXPECT_EQ(o.idGroup, "T_SUB*1*1|");
  // The last item's key received the new T_SUB id (1).
  EXPECT_EQ(db.query("select group_concat(ID || ITEM) from T_LINE"), "1c,2a");
  // The sub row's LINE_ID of 2 came from its own text, because its parent item was an update and
  // added no new id.
  EXPECT_EQ(db.query("select LINE_ID from T_SUB"), "2");
}

TEST(SaveWithDetails, ConnectionFailureEscapes) {
  SqlHelper sql([] { return std::string("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent.mdb"); });
  std::string idGroup;
  ItemCommandList none;
  // A connection that fails to open reaches the caller as a DbError rather than as a false return.
  EXPECT_THROW(SaveWithDetails(sql, "T", "insert", std::make_unique<Command>("x"), idGroup, &none),
               platform::ado::DbError);
}

}  // namespace
}  // namespace halvane
