/*
 * Checks parseNamedParameters, which replaces each :name marker with a positional ? and lists the
 * names in order of appearance, repeats included. Text inside quotes, brackets, backticks and
 * comments is copied unchanged. A doubled colon collapses to one, and a colon not followed by a
 * name stays as it is.
 */
#include "platform/ado/param_parser.h"

#include <gtest/gtest.h>

namespace platform::ado {
namespace {

struct Case {
  const char* sql;
  const char* text;
  std::vector<std::string> names;
};

TEST(ParamParser, RewritesNamesToPositionalMarkers) {
  // An unclosed block comment or a line comment runs to the end of the text, so later markers are
  // not read. :ID used twice appears twice in the names.
  const Case cases[] = {
      {"update T set [A]=:A,[B]=:B where [K]=:K;", "update T set [A]=?,[B]=? where [K]=?;", {"A", "B", "K"}},
      {"insert into T([A])values(:A);", "insert into T([A])values(?);", {"A"}},
      {"select '10:30' as T", "select '10:30' as T", {}},
      {"select \"a:b\" from x where y=:Y", "select \"a:b\" from x where y=?", {"Y"}},
      {"select 'it''s :x' where a=:ID or b=:ID", "select 'it''s :x' where a=? or b=?", {"ID", "ID"}},
      {"select a::b", "select a:b", {}},
      {"x = : y", "x = : y", {}},
      {"a=:P1\r\nand b=:P2\tor c=:P3", "a=?\r\nand b=?\tor c=?", {"P1", "P2", "P3"}},
      // Comments, bracketed names and quoted texts hold no markers, as the engine reads them.
      {"select :A -- not :B\n, :C", "select ? -- not :B\n, ?", {"A", "C"}},
      {"select /* :X, ':' */ :Y", "select /* :X, ':' */ ?", {"Y"}},
      {"select [a:b], [:c] from T where x=:X", "select [a:b], [:c] from T where x=?", {"X"}},
      {"select `:t` from T where x=:X", "select `:t` from T where x=?", {"X"}},
      {"select '--' || :A", "select '--' || ?", {"A"}},
      {"select [--] from T where x=:X", "select [--] from T where x=?", {"X"}},
      {"select :A /* never closed :B", "select ? /* never closed :B", {"A"}},
      {"select :A -- to the end :B", "select ? -- to the end :B", {"A"}},
      {"select 'it''s :x' || :Y", "select 'it''s :x' || ?", {"Y"}},
  };
  for (const Case& c : cases) {
    const ParsedSql parsed = parseNamedParameters(c.sql);
    EXPECT_EQ(parsed.text, c.text) << c.sql;
    EXPECT_EQ(parsed.names, c.names) << c.sql;
  }
}

}  // namespace
}  // namespace platform::ado
