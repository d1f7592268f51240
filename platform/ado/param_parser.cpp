/*
 * Turns ":NAME" markers in a command text into positional "?" marks, collecting the names in
 * order, and copies quoted texts, bracketed names and comments through unchanged as sqlSpanAt
 * bounds them; equalsIgnoreCase compares byte by byte through std::tolower.
 */
#include "platform/ado/param_parser.h"

#include <cctype>

#include "platform/ado/sql_scanner.h"

namespace platform::ado {
namespace {

bool endsName(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n';
}

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

ParsedSql parseNamedParameters(std::string_view sql) {
  ParsedSql out;
  out.text.reserve(sql.size());
  size_t i = 0;
  while (i < sql.size()) {
    // A marker inside a quoted text, a bracketed name or a comment is no marker to the engine.
    if (const SqlSpan span = sqlSpanAt(sql, i); span.kind != SqlSpanKind::Code) {
      out.text.append(sql.substr(i, span.end - i));
      i = span.end;
      continue;
    }
    const char c = sql[i];
    if (c != ':') {
      out.text.push_back(c);
      ++i;
      continue;
    }
    // Checked before the name scan so that "::" never starts a name: "a::b" becomes "a:b".
    if (i + 1 < sql.size() && sql[i + 1] == ':') {
      out.text.push_back(':');
      i += 2;
      continue;
    }
    size_t end = i + 1;
    while (end < sql.size() && !endsName(sql[end])) ++end;
    // A colon followed at once by a terminator, or standing last, is kept as plain text.
    if (end == i + 1) {
      out.text.push_back(':');
      ++i;
      continue;
    }
    // Example: "WHERE id = :id AND n=:n)" gives "WHERE id = ? AND n=?)" with names id and n; "="
    // does not end a name, so ":a=1" yields the name "a=1".
    out.names.emplace_back(sql.substr(i + 1, end - i - 1));
    out.text.push_back('?');
    i = end;
  }
  return out;
}

}  // namespace platform::ado
