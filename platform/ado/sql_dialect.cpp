/*
 * Adapts command texts in another SQL dialect to SQLite and handles stored procedure calls.
 * rewriteForSqlite swaps one known batch text for a complete replacement; otherwise it applies
 * token rewrites outside quoted texts, bracketed names and comments, then turns a leading SELECT
 * TOP n into a trailing LIMIT. parseProcedureCall reads an EXEC or EXECUTE line into a name plus
 * each argument as literal text and as raw value. splitStatements cuts a procedure body at
 * top-level semicolons, and expandProcedureStatement fills one statement's numbered placeholders
 * from a ProcedureCall as parseProcedureCall builds it.
 */
#include "platform/ado/sql_dialect.h"

#include <cctype>

#include "platform/ado/db_error.h"
#include "platform/ado/param_parser.h"
#include "platform/ado/sql_scanner.h"

namespace platform::ado {
namespace {

// Replaces getdate() and now(), so the current time is in local time as the source dialect gives
// it.
constexpr std::string_view kLocalNow = "datetime('now','localtime')";

// Compared whole against the trimmed input: only an exact match in case and spacing is swapped.
constexpr std::string_view kOnlineStateBatch =
    "declare @myTime datetime set @myTime=getdate();select UID ,(case when datediff(s,LEAVETIME,@myTime)>30 "
    "then 0 else 1 end) as Status from ZELVO_STATUS";
constexpr std::string_view kOnlineStateSqlite =
    "SELECT UID, (CASE WHEN (CAST(strftime('%s','now','localtime') AS INTEGER) - "
    "CAST(strftime('%s',LEAVETIME) AS INTEGER)) > 30 THEN 0 ELSE 1 END) AS Status FROM ZELVO_STATUS";

// "@" counts as part of a word, so "@@identity" and variables such as @myTime are matched as whole
// words.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@'; }
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Matches `word` case-insensitively at s[i] with word boundaries on both sides.
bool wordAt(std::string_view s, size_t i, std::string_view word) {
  // Example: "selected" at 0 does not match "select", because the "e" that follows is a word
  // character.
  if (i + word.size() > s.size()) return false;
  if (i > 0 && isWordChar(s[i - 1])) return false;
  if (!equalsIgnoreCase(s.substr(i, word.size()), word)) return false;
  return i + word.size() == s.size() || !isWordChar(s[i + word.size()]);
}

// At s[i] a call "name ( )" with optional blanks: the length matched, or 0.
size_t emptyCallAt(std::string_view s, size_t i, std::string_view name) {
  // Accepts blanks between name and parentheses: "getdate ( )" matches with length 11, while
  // "getdate(1)" gives 0.
  if (!wordAt(s, i, name)) return 0;
  size_t j = i + name.size();
  while (j < s.size() && isSpace(s[j])) ++j;
  if (j >= s.size() || s[j] != '(') return 0;
  ++j;
  while (j < s.size() && isSpace(s[j])) ++j;
  if (j >= s.size() || s[j] != ')') return 0;
  return j + 1 - i;
}

// Token rewrites outside quoted texts, bracketed names and comments.
std::string rewriteTokens(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size();) {
    // Quoted texts, bracketed names and comments are copied whole, so "getdate()" inside a string
    // stays as it is.
    if (const SqlSpan span = sqlSpanAt(s, i); span.kind != SqlSpanKind::Code) {
      out.append(s.substr(i, span.end - i));
      i = span.end;
    } else if (size_t n = emptyCallAt(s, i, "getdate"); n) {
      out += kLocalNow;
      i += n;
    } else if (size_t m = emptyCallAt(s, i, "now"); m) {
      out += kLocalNow;
      i += m;
    } else if (wordAt(s, i, "@@identity")) {
      out += "last_insert_rowid()";
      // 10 is the length of "@@identity".
      i += 10;
    } else {
      out.push_back(s[i]);
      ++i;
    }
  }
  return out;
}

// "SELECT TOP n rest" -> "SELECT rest LIMIT n" (a final ";" kept last).
std::string rewriteTop(std::string text) {
  // Runs after the token rewrites and only looks at the very start of the text.
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  if (!wordAt(text, i, "select")) return text;
  size_t j = i + 6;
  while (j < text.size() && isSpace(text[j])) ++j;
  if (!wordAt(text, j, "top")) return text;
  size_t k = j + 3;
  while (k < text.size() && isSpace(text[k])) ++k;
  const size_t digits = k;
  while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
  // Also left alone: TOP without a number, or with nothing after the number.
  if (k == digits || k >= text.size() || !isSpace(text[k])) return text;  // TOP (x): left alone
  size_t next = k;
  while (next < text.size() && isSpace(text[next])) ++next;
  // A percentage limit has no LIMIT form, so the text is kept as it is.
  if (wordAt(text, next, "percent")) return text;
  const std::string count = text.substr(digits, k - digits);
  // Drops TOP and its number along with the single blank after the number. Example: "SELECT TOP 5
  // a FROM t;" becomes "SELECT a FROM t" and then "SELECT a FROM t LIMIT 5;".
  std::string out = text.substr(0, j) + text.substr(k + 1);
  size_t end = out.size();
  while (end > 0 && isSpace(out[end - 1])) --end;
  // LIMIT must come before a final semicolon, so the semicolon is taken off and put back after it.
  const bool semicolon = end > 0 && out[end - 1] == ';';
  if (semicolon) --end;
  out = out.substr(0, end) + " LIMIT " + count + (semicolon ? ";" : "");
  return out;
}

}  // namespace

std::string rewriteForSqlite(std::string_view sql) {
  // The exact batch is swapped first; any other text goes through the token rewrites and then the
  // TOP rewrite.
  if (trim(sql) == kOnlineStateBatch) return std::string(kOnlineStateSqlite);
  return rewriteTop(rewriteTokens(sql));
}

// Returns nullopt when the text is not a procedure call at all and throws DbError when it is one
// with malformed arguments.
std::optional<ProcedureCall> parseProcedureCall(std::string_view sql) {
  std::string_view s = trim(sql);
  while (!s.empty() && s.back() == ';') s = trim(s.substr(0, s.size() - 1));
  size_t i = 0;
  // "execute" is tried first, since "exec" would not match the start of "execute" at a word
  // boundary anyway.
  if (wordAt(s, 0, "execute")) i = 7;
  else if (wordAt(s, 0, "exec")) i = 4;
  else return std::nullopt;
  // A bare "EXEC" with nothing after it is not treated as a call.
  if (i >= s.size() || !isSpace(s[i])) return std::nullopt;
  while (i < s.size() && isSpace(s[i])) ++i;
  const size_t nameStart = i;
  while (i < s.size() && (isWordChar(s[i]) || s[i] == '.' || s[i] == '[' || s[i] == ']')) ++i;
  ProcedureCall call;
  for (char c : s.substr(nameStart, i - nameStart))
    if (c != '[' && c != ']') call.name.push_back(c);
  // A leading "dbo." in any case is removed only when a name follows it, so "EXEC dbo.[GetUser]"
  // yields "GetUser".
  if (call.name.size() > 4 && equalsIgnoreCase(std::string_view(call.name).substr(0, 4), "dbo."))
    call.name.erase(0, 4);
  if (call.name.empty()) return std::nullopt;
  // The name must be followed by a blank or the end: "EXEC p(1)" fails near "(".
  if (i < s.size() && !isSpace(s[i])) throw DbError("Incorrect syntax near '" + std::string(s.substr(i, 1)) + "'.");

  std::string_view rest = trim(s.substr(i));
  if (rest.empty()) return call;
  size_t p = 0;
  for (;;) {
    while (p < rest.size() && isSpace(rest[p])) ++p;
    // Catches an empty argument, as in "EXEC p ,1" or a trailing "EXEC p 1,".
    if (p >= rest.size() || rest[p] == ',') throw DbError("Incorrect syntax near ','.");
    // A string argument, with an optional N prefix in either case, which is dropped from the
    // stored literal.
    if (rest[p] == '\'' || ((rest[p] == 'N' || rest[p] == 'n') && p + 1 < rest.size() && rest[p + 1] == '\'')) {
      if (rest[p] != '\'') ++p;
      std::string raw;
      size_t q = p + 1;
      for (;;) {
        if (q >= rest.size()) throw DbError("Unclosed quotation mark after the character string '" + raw + "'.");
        if (rest[q] == '\'') {
          if (q + 1 < rest.size() && rest[q + 1] == '\'') {
            raw.push_back('\'');
            q += 2;
            continue;
          }
          break;
        }
        raw.push_back(rest[q++]);
      }
      // literals keeps the quoted form, doubled quotes included; raw keeps the unquoted value.
      // Example: 'a''b' is stored as "'a''b'" and "a'b".
      call.literals.push_back(std::string(rest.substr(p, q + 1 - p)));
      call.raw.push_back(std::move(raw));
      p = q + 1;
    } else {
      size_t q = p;
      while (q < rest.size() && rest[q] != ',' && !isSpace(rest[q])) ++q;
      const std::string_view token = rest.substr(p, q - p);
      // A number is digits with at most one dot and an optional leading sign: "-5" and "1.5" pass,
      // "+", "." and "1.2.3" do not.
      bool number = !token.empty();
      size_t digits = 0, dots = 0;
      for (size_t t = 0; t < token.size(); ++t) {
        const char c = token[t];
        if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
        else if (c == '.') ++dots;
        else if (!((c == '-' || c == '+') && t == 0)) number = false;
      }
      if (digits == 0 || dots > 1) number = false;
      if (number) {
        call.literals.emplace_back(token);
        call.raw.emplace_back(token);
      } else if (equalsIgnoreCase(token, "null")) {
        call.literals.emplace_back("NULL");
        call.raw.emplace_back();
      } else {
        // Anything else, such as a variable or "@id=5", is refused.
        throw DbError("Incorrect syntax near '" + std::string(token) + "'.");
      }
      p = q;
    }
    while (p < rest.size() && isSpace(rest[p])) ++p;
    if (p >= rest.size()) break;
    // Arguments must be separated by commas; two values separated only by blanks fail here.
    if (rest[p] != ',') throw DbError("Incorrect syntax near '" + std::string(rest.substr(p, 1)) + "'.");
    ++p;
  }
  return call;
}

std::vector<std::string> splitStatements(std::string_view body) {
  std::vector<std::string> out;
  std::string current;
  for (size_t i = 0; i < body.size();) {
    const SqlSpan span = sqlSpanAt(body, i);
    // Only a semicolon at the start of a code span splits; quoted texts and comments are appended
    // whole, semicolons and all.
    if (span.kind == SqlSpanKind::Code && body[i] == ';') {
      // Pieces that isBlankSql accepts are dropped, so ";;" or a trailing semicolon adds no empty
      // statement.
      if (!isBlankSql(current)) out.push_back(current);
      current.clear();
    } else {
      current.append(body.substr(i, span.end - i));
    }
    i = span.end;
  }
  if (!isBlankSql(current)) out.push_back(current);
  return out;
}

std::string expandProcedureStatement(std::string_view s, const ProcedureCall& call) {
  std::string out;
  char quote = 0;
  // Placeholders count from 1; 0 or a number past the supplied arguments throws the
  // missing-parameter error.
  auto argument = [&](size_t n) -> size_t {
    if (n < 1 || n > call.literals.size())
      throw DbError("Procedure or function '" + call.name + "' expects parameter " + std::to_string(n) +
                    ", which was not supplied.");
    return n - 1;
  };
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    // "{n}" is replaced by the raw value and is checked before quote tracking, so it is
    // substituted inside quoted text as well.
    if (c == '{') {
      size_t j = i + 1;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j > i + 1 && j < s.size() && s[j] == '}') {
        out += call.raw[argument(static_cast<size_t>(std::stoul(std::string(s.substr(i + 1, j - i - 1)))))];
        i = j + 1;
        continue;
      }
    }
    // Quote tracking applies to "?n" only: a "?3" inside quotes stays as written.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?') {
      size_t j = i + 1;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j > i + 1) {
        // "?n" is replaced by the literal as written in the call, quotes included, and "NULL" for
        // a null argument.
        out += call.literals[argument(static_cast<size_t>(std::stoul(std::string(s.substr(i + 1, j - i - 1)))))];
        i = j;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace platform::ado
