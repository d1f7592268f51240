/*
 * Checks how EntityCommands turns a page entity's members into SQL. A select comes from
 * ColumnsSet, TableName, Where and Sort, with parameters bound from WhereValueXML. Insert, update
 * and delete commands come from FieldXML and ItemEntityFieldXML. Each case feeds a FakeEntity and
 * compares the built text and, through describe, the bound parameters, where a null result marks
 * rejected input. Hostile table and key names are pushed through SaveWithDetails and a run select
 * to show nothing reaches the database. A failed connection makes a select build throw, while a
 * save build returns null.
 */
#include "host/database/entity_commands.h"

#include <gtest/gtest.h>

#include "host/database/save_with_details.h"
#include "host/database/tests/fake_entity.h"
#include "host/database/tests/office_fixture.h"
#include "platform/ado/db_error.h"

namespace halvane {
namespace {

using testing::FakeEntity;
using testing::OfficeDatabase;

// "NAME=value" per parameter in parameter order; "NAME=?" when unset, "null" for Null,
// "@date" for a date-time.
std::string describe(const Command& c) {
  std::string out;
  for (const std::string& name : c.parameterNames()) {
    // parameterValue is null for a parameter the builder never set, which is how the ? entries are
    // told apart from Null.
    const Value* v = c.parameterValue(name);
    out += (out.empty() ? "" : " ") + name + "=";
    if (!v) out += "?";
    else if (v->isNull()) out += "null";
    else if (v->kind() == platform::ado::ValueKind::Date) out += "@date";
    else out += "'" + v->asText() + "'";
  }
  return out;
}

TEST(EntityCommands, SelectText) {
  OfficeDatabase db;
  EntityCommands build(db.sql());
  FakeEntity e({{"ColumnsSet", "ID|a|column,NAME|b|column,X|c|hidden"},
                {"TableName", "T_USER"},
                {"Where", " and ID=:ID"},
                {"Sort", "order by ID"}});
  // Only entries whose third part is column are selected. Where is appended after WHERE 1=1 as
  // given, leading space included, hence the double space.
  EXPECT_EQ(build.BuildSelectSql(e), "SELECT ID,NAME FROM T_USER WHERE 1=1  and ID=:ID order by ID");
  e.set("ColumnsSet", "X|c|hidden");
  // With no selectable column the list is left empty rather than rejected.
  EXPECT_EQ(build.BuildSelectSql(e), "SELECT  FROM T_USER WHERE 1=1  and ID=:ID order by ID");
  // No Sort member: FakeEntity throws EntityReadError on that read, and the builder turns it into
  // an empty text.
  FakeEntity noSort({{"ColumnsSet", "ID|a|column"}, {"TableName", "T"}, {"Where", ""}});
  EXPECT_EQ(build.BuildSelectSql(noSort), "");
}

TEST(EntityCommands, SelectParameterValues) {
  OfficeDatabase db;
  EntityCommands build(db.sql());
  struct Case {
    std::string where;
    std::string xml;
    std::string expected;
  };
  // Each :NAME in Where is filled from the same-named element by its ValueType. An element without
  // ValueType, or a missing element, leaves it and every later parameter unset. An empty integer
  // binds Null, and unparsable XML sets nothing. A repeated :ID is one parameter, and ':X' inside
  // quotes is not a parameter.
  const Case cases[] = {
      {" and ID=:ID and NAME=:NAME",
       "<r><p><ID ValueType='ftInteger'>7</ID><NAME ValueType='ftString'>Ann</NAME></p></r>", "ID='7' NAME='Ann'"},
      // An empty text parameter stops the setting: it and what follows stay unset.
      {" and A=:A and B=:B and C=:C",
       "<r><p><A ValueType='ftInteger'>1</A><B ValueType='ftString'/><C ValueType='ftInteger'>3</C></p></r>",
       "A='1' B=? C=?"},
      {" and A=:A", "<r><p><A ValueType='ftInteger'></A></p></r>", "A=null"},
      {" and A=:A and B=:B", "<r><p><A>1</A><B ValueType='ftInteger'>2</B></p></r>", "A=? B=?"},
      {" and A=:A and B=:B", "<r><p><Q ValueType='ftInteger'>1</Q><B ValueType='ftInteger'>2</B></p></r>",
       "A=? B=?"},
      {" and A=:A", "<r><p><A ValueType='ftInteger'>1</A>", "A=?"},
      {" and (A=:ID or B=:ID) and C=':X'", "<r><p><ID ValueType='ftInteger'>5</ID></p></r>", "ID='5'"},
      {" and A=:A", "<?xml version='1.0' encoding='gb2312'?><r><p><A ValueType='ftString'>张</A></p></r>",
       "A='张'"},
  };
  for (const Case& c : cases) {
    FakeEntity e({{"ColumnsSet", "ID|a|column"}, {"TableName", "T"}, {"Where", c.where}, {"Sort", ""},
                  {"WhereValueXML", c.xml}});
    const auto command = build.BuildSelectCommand(e);
    // A command is built even when parameters stay unset; only describe shows the difference.
    ASSERT_TRUE(command);
    EXPECT_EQ(describe(*command), c.expected) << c.where << " " << c.xml;
  }
}

struct SaveCase {
  // insert, update, delete, or any other word passed as the action.
  const char* action;
  // FieldXML: a root whose id names the table and KeyField the key, holding one row of typed
  // fields.
  const char* xml;
  const char* text;  // nullptr: no command
  // Expected describe output for the built command.
  const char* params;
};

TEST(EntityCommands, SaveCommands) {
  OfficeDatabase db;
  EntityCommands build(db.sql());
  // The table comes from the root's id, not its tag, and only fields with iscolumn='true' are
  // used. Insert drops ftAutoInc fields, update sets every used field but the key and matches on
  // it, and delete matches on the key alone. The text null binds an empty text for ftString but
  // Null for ftInteger, @Time binds a date for either type, and an empty element binds an empty
  // text. A missing KeyField or iscolumn, an element inside a field, or XML that is cut short or
  // empty builds nothing.
  const SaveCase cases[] = {
      {"insert",
       "<T_A id='T_A' KeyField='ID'><row><ID DataType='ftAutoInc' iscolumn='true'>1</ID>"
       "<NAME DataType='ftString' iscolumn='true'>Ann</NAME><AGE DataType='ftInteger' iscolumn='true'>30</AGE>"
       "<X DataType='ftString' iscolumn='false'>no</X></row></T_A>",
       "insert into T_A([NAME],[AGE])values(:NAME,:AGE);", "NAME='Ann' AGE='30'"},
      {"update",
       "<T_A id='T_A' KeyField='ID'><row><ID DataType='ftInteger' iscolumn='true'>1</ID>"
       "<NAME DataType='ftString' iscolumn='true'>null</NAME><AGE DataType='ftInteger' iscolumn='true'>null</AGE>"
       "</row></T_A>",
       "update T_A set [NAME]=:NAME,[AGE]=:AGE where [ID]=:ID;", "NAME='' AGE=null ID='1'"},
      {"update",
       "<T id='T_A' KeyField='ID'><row><ID DataType='ftInteger' iscolumn='true'>1</ID></row></T>",
       "update T_A set  where [ID]=:ID;", "ID='1'"},
      {"delete",
       "<T id='T_A' KeyField='ID'><row><ID DataType='ftInteger' iscolumn='true'>4</ID>"
       "<NAME DataType='ftString' iscolumn='true'>x</NAME></row></T>",
       "delete from T_A where [ID]=:ID;", "ID='4'"},
      {"insert",
       "<T id='T_A' KeyField='ID'><row><NAME DataType='ftString' iscolumn='true'>@Time</NAME>"
       "<AGE DataType='ftInteger' iscolumn='true'>@Time</AGE><N DataType='ftString' iscolumn='true'/></row></T>",
       "insert into T_A([NAME],[AGE],[N])values(:NAME,:AGE,:N);", "NAME=@date AGE=@date N=''"},
      // Another action: an empty text, which fails when run; a used field has no parameter in it.
      {"merge", "<T id='T_A' KeyField='ID'><row><ID DataType='ftInteger' iscolumn='false'>1</ID></row></T>", "", ""},
      {"merge", "<T id='T_A' KeyField='ID'><row><ID DataType='ftInteger' iscolumn='true'>1</ID></row></T>", nullptr,
       nullptr},
      // A delete without its key among the used fields would have no WHERE clause.
      {"delete", "<T id='T_A' KeyField='ID'><row><NAME DataType='ftString' iscolumn='true'>x</NAME></row></T>",
       nullptr, nullptr},
      {"delete", "<T id='T_A' KeyField='ID'><row><ID DataType='ftInteger' iscolumn='false'>1</ID></row></T>",
       nullptr, nullptr},
      // The key second: the field before it has no parameter in the text.
      {"delete",
       "<T id='T_A' KeyField='ID'><row><NAME DataType='ftString' iscolumn='true'>x</NAME>"
       "<ID DataType='ftInteger' iscolumn='true'>1</ID></row></T>",
       nullptr, nullptr},
      {"insert", "<T id='T_A' KeyField='ID'><row><NAME DataType='ftString'>x</NAME></row></T>", nullptr, nullptr},
      {"insert", "<T id='T_A'><row><NAME DataType='ftString' iscolumn='true'>x</NAME></row></T>", nullptr,
       nullptr},
      {"insert", "<T id='T_A' KeyField='ID'><row><NAME DataType='ftString' iscolumn='true'><b/></NAME></row></T>",
       nullptr, nullptr},
      {"insert", "<T id='T_A' KeyField='ID'><row>", nullptr, nullptr},
      {"insert", "", nullptr, nullptr},
      // Strict XML: XML's own entities and character references only, one document element.
      {"insert",
       "<T id='T_A' KeyField='ID'><!-- a &c --><row><NAME DataType='ftString' iscolumn='true'>"
       "&lt;&amp;&#20013;&#x6587;&quot;&apos;<![CDATA[&nbsp;]]></NAME></row></T>",
       "insert into T_A([NAME])values(:NAME);", "NAME='<&中文\"'&nbsp;'"},
      {"insert", "<T id='T_A' KeyField='ID'><row><NAME DataType='ftString' iscolumn='true'>a&nbsp;b</NAME></row></T>",
       nullptr, nullptr},
      {"insert", "<T id='T_A' KeyField='ID'><row><NAME DataType='ftString' iscolumn='true'>a & b</NAME></row></T>",
       nullptr, nullptr},
      {"insert", "<T id='T_A' KeyField='ID'><row><NAME DataType='ftString' iscolumn='&x;'>a</NAME></row></T>",
       nullptr, nullptr},
      {"insert",
       "<T id='T_A' KeyField='ID'><row><NAME DataType='ftString' iscolumn='true'>a</NAME></row></T>"
       "<T id='T_B' KeyField='ID'><row><NAME DataType='ftString' iscolumn='true'>b</NAME></row></T>",
       nullptr, nullptr},
      {"insert", "<T id='T_A' KeyField='ID'><row><NAME DataType='ftString' iscolumn='true'>a</NAME></row></T>x",
       nullptr, nullptr},
  };
  for (const SaveCase& c : cases) {
    FakeEntity e({{"FieldXML", c.xml}});
    const auto command = build.BuildSaveCommand(e, c.action);
    // A null text marks input the builder must reject, and params is then unused.
    if (!c.text) {
      EXPECT_FALSE(command) << c.xml;
      continue;
    }
    ASSERT_TRUE(command) << c.xml;
    EXPECT_EQ(command->text(), c.text);
    EXPECT_EQ(describe(*command), c.params) << c.xml;
  }
}

TEST(EntityCommands, ItemCommands) {
  OfficeDatabase db;
  EntityCommands build(db.sql());
  FakeEntity e({{"ItemEntityFieldXML",
                 "<items>"
                 "<i id='T_LINE' KeyField='ID' action='insert' index='0'><row>"
                 "<LinkField Field='ORDER_ID' LinkColumn='ID' LinkTable='T_ORDER'/>"
                 "<ORDER_ID DataType='ftInteger' iscolumn='true'>0</ORDER_ID>"
                 "<ITEM DataType='ftString' iscolumn='true'>Pen</ITEM></row></i>"
                 "<i id='T_SUB' KeyField='ID' action='delete' index='$A'><row>"
                 "<ID DataType='ftInteger' iscolumn='true'>3</ID></row></i>"
                 "</items>"}});
  // Each <i> becomes one item: the table from id, and action and index from attributes. The
  // optional LinkField child names the master column that fills the detail field, and it is not
  // itself a column in the text.
  auto items = build.BuildItemCommands(e);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  const auto& first = (*items)[0];
  EXPECT_EQ(first.TableName, "T_LINE");
  EXPECT_EQ(first.Index, 0);
  EXPECT_EQ(first.Action, "insert");
  EXPECT_EQ(first.LinkField, "ORDER_ID");
  EXPECT_EQ(first.LinkColumn, "ID");
  EXPECT_EQ(first.LinkTable, "T_ORDER");
  EXPECT_EQ(first.Command->text(), "insert into T_LINE([ORDER_ID],[ITEM])values(:ORDER_ID,:ITEM);");
  // The index text $A is accepted and gives 10, so the index reader takes more than plain decimal,
  // while 1x below is rejected.
  EXPECT_EQ((*items)[1].Index, 10);
  EXPECT_EQ((*items)[1].Command->text(), "delete from T_SUB where [ID]=:ID;");
  // An item without a LinkField child leaves the link members empty.
  EXPECT_TRUE((*items)[1].LinkTable.empty());

  // Each text must make the whole list fail, not just drop one item. The causes are: empty text,
  // no index, trailing characters in the index, a delete without its key field, a LinkField
  // without LinkColumn, two root elements, and an entity XML does not define.
  for (const char* bad : {
           "",
           "<items><i id='T' KeyField='ID' action='insert'><row/></i></items>",
           "<items><i id='T' KeyField='ID' action='insert' index='1x'><row/></i></items>",
           "<items><i id='T' KeyField='ID' action='delete' index='1'><row>"
           "<N DataType='ftString' iscolumn='true'>a</N></row></i></items>",
           "<items><i id='T' KeyField='ID' action='insert' index='1'><row>"
           "<LinkField Field='X' LinkTable='P'/></row></i></items>",
           "<items/><items/>",
           "<items><i id='T' KeyField='ID' action='insert' index='1'><row>"
           "<N DataType='ftString' iscolumn='true'>&copy;</N></row></i></items>",
       }) {
    FakeEntity bad_e({{"ItemEntityFieldXML", bad}});
    EXPECT_FALSE(build.BuildItemCommands(bad_e)) << bad;
  }
  // An empty <items/> is a success with no items, unlike the empty text above.
  FakeEntity empty({{"ItemEntityFieldXML", "<items/>"}});
  ASSERT_TRUE(build.BuildItemCommands(empty));
  EXPECT_TRUE(build.BuildItemCommands(empty)->empty());
}

// Escapes a value for an attribute in either quote style, so hostile names reach the builder
// intact instead of breaking the test's own XML.
std::string xmlAttribute(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\'') out += "&apos;";
    else if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

// Table and key names that would end the statement, comment out its condition or break out of
// their brackets: no statement built from them reaches the database, and the table keeps its rows.
TEST(EntityCommands, HostileNamesBuildNothing) {
  OfficeDatabase db(true);
  EntityCommands build(db.sql());
  // Snapshot of the department rows, compared at the end to show nothing below changed the table.
  const std::string rows = db.query("select group_concat(DEPT_ID||DEPT_NAME) from T_DEPT");
  // Mixes SQL quote and terminator characters with an empty name and a schema-qualified name
  // carrying a terminator; main.T_X alone is accepted further down.
  const char* tables[] = {"T_DEPT;--",  "T_DEPT;",       "T_DEPT--",     "T_DEPT/*",    "T_DEPT/**/", "T_DEPT]",
                          "[T_DEPT",    "[T_DEPT]]",     "T_DEPT'",      "T_DEPT\"",    "T_DEPT`",    "",
                          "T_DEPT;delete from T_DEPT",   "T_DEPT where 1=1;--", "T_DEPT\n--", "main.T_DEPT;--"};
  const char* keys[] = {"DEPT_ID];--", "DEPT_ID]=DEPT_ID or [DEPT_ID", "DEPT_ID/*", "DEPT_ID'", "DEPT_ID\"", ""};
  auto field = [](const char* name, const char* value) {
    return std::string("<") + name + " DataType='ftInteger' iscolumn='true'>" + value + "</" + name + ">";
  };
  // Builds the master and one detail from the same name pair and expects both to be refused.
  // SaveWithDetails is then given the null command and detail list and must report failure.
  auto save = [&](const std::string& table, const std::string& key, const std::string& action,
                  const std::string& row) {
    FakeEntity e({{"FieldXML", "<T id=\"" + xmlAttribute(table) + "\" KeyField=\"" + xmlAttribute(key) + "\"><r>" +
                                   row + "</r></T>"},
                  {"ItemEntityFieldXML", "<items><i id=\"" + xmlAttribute(table) + "\" KeyField=\"" +
                                             xmlAttribute(key) + "\" action='" + action + "' index='0'><r>" + row +
                                             "</r></i></items>"}});
    auto command = build.BuildSaveCommand(e, action);
    auto items = build.BuildItemCommands(e);
    EXPECT_FALSE(command) << action << " " << table << " / " << key;
    EXPECT_FALSE(items) << action << " " << table << " / " << key;
    std::string idGroup;
    // items ? &*items : nullptr keeps the call well formed when the detail list was refused.
    EXPECT_FALSE(SaveWithDetails(db.sql(), "T_DEPT", action, std::move(command), idGroup, items ? &*items : nullptr));
  };
  for (const char* table : tables) {
    save(table, "DEPT_ID", "delete", field("DEPT_ID", "1"));
    save(table, "DEPT_ID", "update", field("DEPT_NAME", "9") + field("DEPT_ID", "1"));
    save(table, "DEPT_ID", "insert", field("DEPT_NAME", "9"));
    FakeEntity e({{"ColumnsSet", "DEPT_ID|a|column"}, {"TableName", table}, {"Where", " and DEPT_ID=:ID"},
                  {"Sort", ""}, {"WhereValueXML", "<r><p><ID ValueType='ftInteger'>1</ID></p></r>"}});
    // The select path is checked by running it: ExecCommand must report failure for every hostile
    // table name.
    EXPECT_FALSE(db.sql().ExecCommand(build.BuildSelectCommand(e))) << table;
  }
  // Keys are only tried with delete and update, the actions whose text puts the key in WHERE.
  for (const char* key : keys) {
    save("T_DEPT", key, "delete", field("DEPT_ID", "1"));
    save("T_DEPT", key, "update", field("DEPT_NAME", "9") + field("DEPT_ID", "1"));
  }
  EXPECT_EQ(db.query("select group_concat(DEPT_ID||DEPT_NAME) from T_DEPT"), rows);
  // An insert's text holds no key: whatever the key, it is the row that goes in.
  for (const char* key : keys) {
    FakeEntity e({{"FieldXML", "<T id='T_DEPT' KeyField=\"" + xmlAttribute(key) + "\"><r>" + field("DEPT_NAME", "9") +
                                   "</r></T>"},
                  {"ItemEntityFieldXML", "<items/>"}});
    auto items = build.BuildItemCommands(e);
    std::string idGroup;
    EXPECT_TRUE(SaveWithDetails(db.sql(), "T_DEPT", "insert", build.BuildSaveCommand(e, "insert"), idGroup, &*items))
        << key;
  }
  // One row per insert, so the count equals the number of keys, six.
  EXPECT_EQ(db.query("select count(*) from T_DEPT where DEPT_NAME='9'"), std::to_string(std::size(keys)));

  // Names as pages write them still work: a schema, brackets, Chinese.
  db.sql().ExecuteSql("create table T_X(ID INTEGER PRIMARY KEY)");
  db.sql().ExecuteSql("insert into T_X values(1),(2)");
  db.sql().ExecuteSql("create table [部门 表](编号 INTEGER PRIMARY KEY, 名称 TEXT)");
  db.sql().ExecuteSql("insert into [部门 表] values(1,'a'),(2,'b')");
  // Each deletes the row with key 1, leaving only row 2 in each table, as the checks below expect.
  for (const auto& [table, key] : {std::pair{"main.T_X", "ID"}, std::pair{"[部门 表]", "编号"}}) {
    FakeEntity e({{"FieldXML", std::string("<T id='") + table + "' KeyField='" + key + "'><r>" + field(key, "1") +
                                   "</r></T>"},
                  {"ItemEntityFieldXML", "<items/>"}});
    auto items = build.BuildItemCommands(e);
    std::string idGroup;
    EXPECT_TRUE(SaveWithDetails(db.sql(), table, "delete", build.BuildSaveCommand(e, "delete"), idGroup, &*items))
        << table;
  }
  EXPECT_EQ(db.query("select group_concat(ID) from T_X"), "2");
  EXPECT_EQ(db.query("select group_concat(编号) from [部门 表]"), "2");
}

TEST(EntityCommands, SelectCommandNeedsTheConnection) {
  // An empty connection string, so the first use of the connection fails.
  SqlHelper sql([] { return std::string(); });
  EntityCommands build(sql);
  FakeEntity e({{"ColumnsSet", "ID|a|column"}, {"TableName", "T"}, {"Where", ""}, {"Sort", ""}});
  // Building a select opens the connection, and the DbError from that reaches the caller.
  EXPECT_THROW(build.BuildSelectCommand(e), platform::ado::DbError);
  // A helper that has not failed yet, so this case does not depend on what the failed select left
  // behind.
  SqlHelper fresh([] { return std::string(); });
  EntityCommands buildFresh(fresh);
  FakeEntity save({{"FieldXML", "<T id='T' KeyField='ID'><r><N DataType='ftString' iscolumn='true'>a</N></r></T>"}});
  // The save builder reports the same failure as a null command instead of throwing.
  EXPECT_FALSE(buildFresh.BuildSaveCommand(save, "insert"));
}

}  // namespace
}  // namespace halvane
