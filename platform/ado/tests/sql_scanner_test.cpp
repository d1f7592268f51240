/*
 * Checks isBlankSql, true when only whitespace and comments remain, and isSingleStatement, which
 * allows one trailing semicolon followed by whitespace. Quoted and bracketed text is skipped. An
 * unclosed comment counts as blank, and an unclosed quote, bracket or backtick makes the text not
 * a single statement.
 */
#include "platform/ado/sql_scanner.h"

#include <gtest/gtest.h>

namespace platform::ado {
namespace {

TEST(SqlScanner, BlankText) {
  EXPECT_TRUE(isBlankSql(""));
  EXPECT_TRUE(isBlankSql("  -- note\n /* x */ "));
  EXPECT_TRUE(isBlankSql("/* never closed"));
  EXPECT_FALSE(isBlankSql("-- note\nselect 1"));
  EXPECT_FALSE(isBlankSql(" '' "));
}

TEST(SqlScanner, SingleStatement) {
  // Anything after the first semicolon, even a comment, makes the text not a single statement, and
  // so does a comment in the middle of the statement.
  const std::pair<const char*, bool> cases[] = {
      {"delete from T where [ID]=:ID;", true},
      {"update T set [A]=:A where [ID]=:ID;  \r\n", true},
      {"select 'a;--b' as [x;/*y], \"c;\" from T", true},
      {"select 'it''s' from T", true},
      {"delete from T;-- where [ID]=:ID;", false},
      {"delete from T; where [ID]=:ID;", false},
      {"delete from T/* where [ID]=:ID;", false},
      {"delete from T/**/ where [ID]=:ID;", false},
      {"delete from T where [ID]=:ID; delete from T", false},
      {"select 'open from T", false},
      {"select [open from T", false},
      {"select `open from T", false},
  };
  for (const auto& [text, single] : cases) EXPECT_EQ(isSingleStatement(text), single) << text;
}

}  // namespace
}  // namespace platform::ado
