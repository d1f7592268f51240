// Rewrites that let the host's own T-SQL and Access texts run on SQLite: the identity query,
// the online-state batch, a leading "SELECT TOP n", getdate()/now(); and parsing of
// "exec NAME args" calls, which are served from the HALVANE_PROCEDURE table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ado {

std::string rewriteForSqlite(std::string_view sql);

struct ProcedureCall {
  std::string name;
  std::vector<std::string> literals;  // each argument as an SQL literal: 12, 'it''s', NULL
  std::vector<std::string> raw;       // each argument's own text, unquoted
};

// None when the text is not a procedure call; throws DbError on a malformed argument list.
std::optional<ProcedureCall> parseProcedureCall(std::string_view sql);

// A procedure body split at ";" outside quoted literals, blank pieces dropped.
std::vector<std::string> splitStatements(std::string_view body);

// "?n" (outside literals) becomes argument n as a literal, "{n}" its raw text.
// Throws DbError when a body names an argument the call lacks.
std::string expandProcedureStatement(std::string_view statement, const ProcedureCall& call);

}  // namespace platform::ado
