/*
 * Checks the JSON fragment that QueryToJson and WriteJsonFragment give a page. It is members
 * without outer braces, one item per CR LF line: counts, then either the rows and a column list or
 * an empty-result note. A failure gives instead the single error form made by JsonErrorFragment.
 * Exact comparisons pin the layout and value text. parseFragment wraps a fragment in braces and
 * reads it with json-glib, showing that odd column names still give valid JSON with the expected
 * member names.
 */
#include "host/database/json_fragment.h"

#include <gtest/gtest.h>
#include <json-glib/json-glib.h>

#include <memory>
#include <optional>

#include "host/database/tests/office_fixture.h"
#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"

namespace halvane {
namespace {

using testing::OfficeDatabase;

// Joins lines, each followed by CR LF.
std::string lines(std::initializer_list<std::string> ls) {
  std::string out;
  // Every line, the last included, ends in CR LF, so a trailing empty entry adds one bare CR LF.
  for (const auto& l : ls) out += l + "\r\n";
  return out;
}

// Header line of a fragment with rows: result 1, a fixed message and page 1, then the opening of
// the table array.
const std::string kRowsHeader = ",\"result\" :\"1\",\"returnval\" :\"操作成功\",\"pageIndex\":\"1\",\"table\":[";

TEST(JsonFragment, TwoRowsTwoColumnsExactly) {
  OfficeDatabase db(false, "CREATE TABLE T (ID INTEGER, NAME VARCHAR(10)); INSERT INTO T VALUES (1,'A'),(2,NULL);");
  // NULL is written as an empty string, and each member and each separating comma sits on its own
  // line.
  EXPECT_EQ(QueryToJson(db.sql(), "select ID, NAME from T order by ID"),
            lines({"\"recordcount\":\"2\",\"colcount\":\"2\"", kRowsHeader, "{", "\"ID\":\"1\"", ",",
                   "\"NAME\":\"A\"", "}", ",", "{", "\"ID\":\"2\"", ",", "\"NAME\":\"\"", "}", "]", ",\"col\":[",
                   "{\"FieldIndex\":\"0\",\"FieldType\":\"ftInteger\",\"FieldName\":\"ID\"}", ",",
                   "{\"FieldIndex\":\"1\",\"FieldType\":\"ftString\",\"FieldName\":\"NAME\"}", "]", ""}));
}

TEST(JsonFragment, NoRowsStillListsColumns) {
  OfficeDatabase db;
  // With no rows the result is 0 and a different message replaces the table array. The column list
  // still follows, its types taken from the declared column types.
  EXPECT_EQ(QueryToJson(db.sql(), "select COMPANY_ID, NAME from T_COMPANY"),
            lines({"\"recordcount\":\"0\",\"colcount\":\"2\"",
                   ",\"result\" :\"0\",\"returnval\" :\"暂时没有结果\"", ",\"col\":[",
                   "{\"FieldIndex\":\"0\",\"FieldType\":\"ftAutoInc\",\"FieldName\":\"COMPANY_ID\"}", ",",
                   "{\"FieldIndex\":\"1\",\"FieldType\":\"ftWideString\",\"FieldName\":\"NAME\"}", "]", ""}));
}

TEST(JsonFragment, SingleRowSingleColumnHasNoSeparators) {
  OfficeDatabase db;
  // One row and one column give no comma lines: commas are only written between members.
  EXPECT_EQ(QueryToJson(db.sql(), "select 'x' as A"),
            lines({"\"recordcount\":\"1\",\"colcount\":\"1\"", kRowsHeader, "{", "\"A\":\"x\"", "}", "]",
                   ",\"col\":[", "{\"FieldIndex\":\"0\",\"FieldType\":\"ftWideString\",\"FieldName\":\"A\"}", "]",
                   ""}));
}

TEST(JsonFragment, ErrorForms) {
  OfficeDatabase db(true);
  // The provider's message exactly as the engine gave it, escaped only as JSON needs, so the page
  // reads back the same text.
  EXPECT_EQ(QueryToJson(db.sql(), "select * from NO_SUCH"),
            "\"result\" :\"-1\",\"returnval\" :\"no such table: NO_SUCH\"\r\n");
  // Quotes in the engine's message are escaped with backslashes.
  EXPECT_EQ(QueryToJson(db.sql(), "selec 1"),
            "\"result\" :\"-1\",\"returnval\" :\"near \\\"selec\\\": syntax error\"\r\n");
  EXPECT_EQ(JsonErrorFragment("it's \"C:\\x\"\r\n\x01"),
            "\"result\" :\"-1\",\"returnval\" :\"it's \\\"C:\\\\x\\\"\\r\\n\\u0001\"\r\n");
  // A statement without a row set gives the error form, yet its update is already applied, as the
  // next line checks.
  EXPECT_EQ(QueryToJson(db.sql(), "update T_USER set SEX='X' where USER_ID=1"),
            "\"result\" :\"-1\",\"returnval\" :\"Operation is not allowed when the object is closed.\"\r\n");
  EXPECT_EQ(db.query("select SEX from T_USER where USER_ID=1"), "X");
  // A blob has no text: nothing of the rows before it remains.
  EXPECT_EQ(QueryToJson(db.sql(), "select 1 as A union all select x'00'"),
            "\"result\" :\"-1\",\"returnval\" :\"Could not convert variant of type (Array Byte) into type "
            "(String)\"\r\n");
}

// The value of one cell as the fragment writes it.
std::string rendered(SqlHelper& sql, const std::string& select) {
  const std::string json = QueryToJson(sql, select);
  // Finds the member named V; the value ends at the quote before its line's CR LF, and +5 skips
  // the five characters of "V":".
  const size_t start = json.find("\"V\":\"");
  // With no V member the whole fragment is returned in parentheses, so a failure message shows it.
  if (start == std::string::npos) return "(" + json + ")";
  const size_t end = json.find("\"\r\n", start);
  return json.substr(start + 5, end - start - 5);
}

TEST(JsonFragment, ValueRenderings) {
  OfficeDatabase db(false,
                    "CREATE TABLE R (B BIT, M MONEY, D DATETIME, SG SINGLE, DA DATE, G UNIQUEIDENTIFIER);"
                    "INSERT INTO R VALUES (1, 12.5, '2024-05-06 00:00:00', 0.1, '2024-05-06', '{0A1B}');"
                    "INSERT INTO R VALUES (0, -0.0001, '2024-05-06 08:09:10', 1e20, '2024-05-06', NULL);");
  // Bits become True or False. Floats keep up to 15 significant digits and switch to an E exponent
  // when very large or small, and a SINGLE shows its float value widened to double. A midnight
  // date drops its time. Quotes in text become typographic marks instead of escapes, while control
  // characters and backslashes are escaped. NULL and empty text both give empty.
  const std::pair<const char*, const char*> cases[] = {
      {"select B as V from R where rowid=1", "True"},
      {"select B as V from R where rowid=2", "False"},
      {"select -42 as V", "-42"},
      {"select 5000000000 as V", "5000000000"},
      {"select 0.1 as V", "0.1"},
      {"select 1.0/3 as V", "0.333333333333333"},
      {"select 1e20 as V", "1E20"},
      {"select 1.5e-7 as V", "1.5E-7"},
      {"select M as V from R where rowid=1", "12.5"},
      {"select M as V from R where rowid=2", "-0.0001"},
      {"select D as V from R where rowid=1", "2024-05-06"},
      {"select D as V from R where rowid=2", "2024-05-06 08:09:10"},
      {"select SG as V from R where rowid=1", "0.100000001490116"},
      {"select G as V from R where rowid=1", "{0A1B}"},
      {"select 'It''s \"x\"' as V", "It‘s “x“"},
      {"select 'C:\\new' || char(13,10) || 'line' || char(9) || char(1) as V", "C:\\\\new\\r\\nline\\t\\u0001"},
      {"select '' as V", ""},
      {"select NULL as V", ""},
  };
  for (const auto& [select, expected] : cases) EXPECT_EQ(rendered(db.sql(), select), expected) << select;
}

TEST(JsonFragment, ColumnNamesMadeUniqueAndUnmappedColumnsLeftOut) {
  // Builds a row set directly to test names the engine would not give. Empty names become COLUMN1
  // and COLUMN2. A name that clashes case-insensitively with an earlier one gets _1 until it is
  // unique: id becomes id_1, so the given ID_1 becomes ID_1_1.
  std::vector<platform::ado::ColumnInfo> columns;
  for (const char* name : {"", "", "ID", "id", "ID_1", "X"}) {
    platform::ado::ColumnInfo c;
    c.name = name;
    c.adoType = platform::ado::adInteger;
    columns.push_back(c);
  }
  columns[5].adoType = 132;  // not a field type: left out, later values keep their names
  columns.push_back({"LAST", platform::ado::adVarChar, 10, 0, 0, false});
  platform::ado::RowSet::Builder b(columns);
  // Integers 0 to 5 go to columns 0 to 5 in order, so each expected member shows which column kept
  // which name.
  for (int32_t j = 0; j < 6; ++j) b.appendInteger(j, j);
  b.appendText(6, "last");
  b.endRow();
  const std::string json = WriteJsonFragment(*b.finish());
  // colcount counts the six mapped columns, leaving out X.
  EXPECT_EQ(json.substr(0, json.find("\r\n")), "\"recordcount\":\"1\",\"colcount\":\"6\"");
  for (const char* field : {"\"COLUMN1\":\"0\"", "\"COLUMN2\":\"1\"", "\"ID\":\"2\"", "\"id_1\":\"3\"",
                            "\"ID_1_1\":\"4\"", "\"LAST\":\"last\""})
    EXPECT_NE(json.find(field), std::string::npos) << field;
  EXPECT_EQ(json.find("\"X\""), std::string::npos);
}

// The fragment read as the page reads it, wrapped in braces: each row's member names, and the
// column list's names; nothing when it is not JSON.
struct ParsedFragment {
  std::vector<std::vector<std::string>> rowNames;
  std::vector<std::string> columnNames;
};

std::optional<ParsedFragment> parseFragment(const std::string& fragment) {
  // The parser is reference counted; the unique_ptr drops it on every return path.
  std::unique_ptr<JsonParser, decltype(&g_object_unref)> parser(json_parser_new(), g_object_unref);
  const std::string text = "{" + fragment + "}";
  // A parse failure gives nullopt, so a malformed fragment is told apart from wrong names.
  if (!json_parser_load_from_data(parser.get(), text.c_str(), static_cast<gssize>(text.size()), nullptr))
    return std::nullopt;
  JsonObject* root = json_node_get_object(json_parser_get_root(parser.get()));
  ParsedFragment out;
  auto names = [](JsonObject* object) {
    std::vector<std::string> list;
    GList* members = json_object_get_members(object);
    // The member list belongs to the caller but its strings to the object, so names are copied
    // before g_list_free.
    for (GList* m = members; m; m = m->next) list.emplace_back(static_cast<const char*>(m->data));
    g_list_free(members);
    return list;
  };
  // table appears only when there are rows, while col is always read.
  if (json_object_has_member(root, "table")) {
    JsonArray* table = json_object_get_array_member(root, "table");
    for (guint i = 0; i < json_array_get_length(table); ++i)
      out.rowNames.push_back(names(json_array_get_object_element(table, i)));
  }
  JsonArray* col = json_object_get_array_member(root, "col");
  for (guint i = 0; i < json_array_get_length(col); ++i)
    out.columnNames.emplace_back(json_object_get_string_member(json_array_get_object_element(col, i), "FieldName"));
  return out;
}

TEST(JsonFragment, EveryColumnNameGivesJson) {
  OfficeDatabase db;
  // Each name must parse back unchanged, except that quotes become typographic marks as in cell
  // values. An unaliased expression keeps its source text, newline included, as its name.
  const std::pair<const char*, const char*> cases[] = {
      {"select 1 as \"a\"\"b\"", "a“b"},
      {"select 1 as [C:\\x]", "C:\\x"},
      {"select 1\n+2", "1\n+2"},
      {"select 1 as [a\tb]", "a\tb"},
      {"select 1 as [it's]", "it‘s"},
      {"select 1 as [a\x01\r\nb]", "a\x01\r\nb"},
      {"select 1 as ID", "ID"},
  };
  for (const auto& [select, name] : cases) {
    const std::string fragment = QueryToJson(db.sql(), select);
    const auto parsed = parseFragment(fragment);
    ASSERT_TRUE(parsed) << select << "\n" << fragment;
    EXPECT_EQ(parsed->rowNames, std::vector<std::vector<std::string>>{{name}}) << select;
    EXPECT_EQ(parsed->columnNames, std::vector<std::string>{name}) << select;
  }
  // Names that differ only before escaping stay two members.
  const auto twice = parseFragment(QueryToJson(db.sql(), "select 1 as \"a'b\", 2 as [a‘b]"));
  ASSERT_TRUE(twice);
  // The apostrophe maps to the same mark as the given one, so the second name gets _1 after the
  // mapping.
  EXPECT_EQ(twice->columnNames, (std::vector<std::string>{"a‘b", "a‘b_1"}));
}

TEST(JsonFragment, FirstConnectionFailureEscapesThenErrorForm) {
  SqlHelper sql([] { return std::string("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent/x.mdb"); });
  // The first failure to connect escapes as DbError; a second call on the same helper returns the
  // error form instead.
  EXPECT_THROW(QueryToJson(sql, "select 1"), platform::ado::DbError);
  EXPECT_EQ(QueryToJson(sql, "select 1"),
            "\"result\" :\"-1\",\"returnval\" :\"Could not find file '/nonexistent/x.mdb'.\"\r\n");
}

}  // namespace
}  // namespace halvane
