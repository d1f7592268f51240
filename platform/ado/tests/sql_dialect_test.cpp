/*
 * Checks the helpers that translate SQL Server forms for SQLite. rewriteForSqlite handles
 * @@identity, TOP n, getdate(), Now() and one fixed datediff pattern. parseProcedureCall reads
 * exec lines, and splitStatements with expandProcedureStatement prepare table-stored procedure
 * bodies. Text inside quotes, brackets and comments is never rewritten or split, and forms the
 * rewriter does not handle, such as TOP (n) or TOP n PERCENT, pass through unchanged.
 */
#include "platform/ado/sql_dialect.h"

#include <gtest/gtest.h>

#include "platform/ado/db_error.h"

namespace platform::ado {
namespace {

TEST(SqlDialect, RewritesForSqlite) {
  const std::pair<const char*, const char*> cases[] = {
      {"Select @@identity As NewId", "Select last_insert_rowid() As NewId"},
      {"select top 5 * from T order by ID;", "select * from T order by ID LIMIT 5;"},
      {"SELECT TOP 1 ID FROM T", "SELECT ID FROM T LIMIT 1"},
      {"select top (5) * from T", "select top (5) * from T"},
      {"select top 10 percent * from T", "select top 10 percent * from T"},
      {"update t set d=getdate() where x='getdate()'",
       "update t set d=datetime('now','localtime') where x='getdate()'"},
      {"select Now( ), [now()], mynow()", "select datetime('now','localtime'), [now()], mynow()"},
      {"declare @myTime datetime set @myTime=getdate();select UID ,(case when datediff(s,LEAVETIME,@myTime)>30 "
       "then 0 else 1 end) as Status from ZELVO_STATUS",
       "SELECT UID, (CASE WHEN (CAST(strftime('%s','now','localtime') AS INTEGER) - "
       "CAST(strftime('%s',LEAVETIME) AS INTEGER)) > 30 THEN 0 ELSE 1 END) AS Status FROM ZELVO_STATUS"},
      {"select a & b from x", "select a & b from x"},
      {"select 1 -- getdate()\n, getdate() /* now() */", "select 1 -- getdate()\n, datetime('now','localtime') /* now() */"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(rewriteForSqlite(in), out) << in;
}

TEST(SqlDialect, ParsesProcedureCalls) {
  auto call = parseProcedureCall("exec ZELVO_EE_GetMemberList 3,7");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "ZELVO_EE_GetMemberList");
  EXPECT_EQ(call->literals, (std::vector<std::string>{"3", "7"}));

  // EXECUTE, a schema prefix and a trailing semicolon are accepted. literals keep their SQL form,
  // while raw holds the unquoted value, with NULL giving an empty string and the N prefix dropped.
  call = parseProcedureCall(" EXECUTE dbo.P 'it''s', N'x', NULL, -1.5 ;");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "P");
  EXPECT_EQ(call->literals, (std::vector<std::string>{"'it''s'", "'x'", "NULL", "-1.5"}));
  EXPECT_EQ(call->raw, (std::vector<std::string>{"it's", "x", "", "-1.5"}));

  call = parseProcedureCall("exec Zelvo_EE_UpdateUserStaus");
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->literals.empty());

  EXPECT_FALSE(parseProcedureCall("select 1"));
  EXPECT_FALSE(parseProcedureCall("executes x"));
  // Empty arguments, a trailing comma, bare words, unclosed quotes, missing commas and variables
  // throw DbError rather than counting as no procedure call.
  for (const char* bad : {"exec P 1,,2", "exec P 1,", "exec P abc", "exec P 'open", "exec P 1 2", "exec P @x"})
    EXPECT_THROW(parseProcedureCall(bad), DbError) << bad;
}

TEST(SqlDialect, ExpandsProcedureBodies) {
  const auto call = *parseProcedureCall("exec P 'T_A','ID,NAME','CURR=0 and SID=12',5");
  // The empty statement after the last two semicolons is dropped, and the semicolon inside quotes
  // ends nothing.
  const auto statements = splitStatements("SELECT {2} FROM {1} WHERE {3}; update x set a=';' where b=?4;  ;");
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(expandProcedureStatement(statements[0], call), "SELECT ID,NAME FROM T_A WHERE CURR=0 and SID=12");
  EXPECT_EQ(expandProcedureStatement(statements[1], call), " update x set a=';' where b=5");
  // ?n expands to the n-th literal in SQL form, so 'T_A' keeps its quotes, while {n} inserts the
  // raw value. ?n inside a quoted string is left alone, and an argument number beyond the call's
  // count throws.
  EXPECT_EQ(expandProcedureStatement("select '?1', ?1", call), "select '?1', 'T_A'");
  EXPECT_THROW(expandProcedureStatement("select ?9", call), DbError);
  // A ";" in a comment or a bracketed name ends no statement.
  EXPECT_EQ(splitStatements("select [a;b] from T -- one; two\n; /* x; */ select 2"),
            (std::vector<std::string>{"select [a;b] from T -- one; two\n", " /* x; */ select 2"}));
}

}  // namespace
}  // namespace platform::ado
