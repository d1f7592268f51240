/*
 * Walks statement text span by span: sqlSpanAt sorts the span starting at one index into quoted
 * text, a comment, or a single code character, and returns where it ends. isBlankSql and
 * isSingleStatement both advance by jumping to each span's end, so nothing inside quotes or
 * comments is ever tested as code.
 */
#include "platform/ado/sql_scanner.h"

#include <cctype>

namespace platform::ado {

SqlSpan sqlSpanAt(std::string_view s, size_t i) {
  const char c = s[i];
  if (c == '\'' || c == '"' || c == '`' || c == '[') {
    const char close = c == '[' ? ']' : c;
    for (size_t j = i + 1; j < s.size(); ++j) {
      if (s[j] != close) continue;
      // Inside brackets nothing is doubled: the first "]" closes.
      if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
        ++j;
        continue;
      }
      return {SqlSpanKind::Quoted, j + 1};
    }
    // An unclosed quote or bracket runs to the end of the text and is marked not closed; for
    // example "'abc" gives end = s.size() with closed false.
    return {SqlSpanKind::Quoted, s.size(), false};
  }
  if (s.substr(i, 2) == "--") {
    const size_t end = s.find('\n', i + 2);
    return {SqlSpanKind::Comment, end == std::string_view::npos ? s.size() : end};
  }
  if (s.substr(i, 2) == "/*") {
    const size_t end = s.find("*/", i + 2);
    if (end == std::string_view::npos) return {SqlSpanKind::Comment, s.size(), false};
    return {SqlSpanKind::Comment, end + 2};
  }
  return {SqlSpanKind::Code, i + 1};
}

bool isBlankSql(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const SqlSpan span = sqlSpanAt(s, i);
    if (span.kind == SqlSpanKind::Quoted ||
        (span.kind == SqlSpanKind::Code && !std::isspace(static_cast<unsigned char>(s[i]))))
      return false;
    i = span.end;
  }
  return true;
}

bool isSingleStatement(std::string_view s) {
  bool ended = false;  // a ";" was seen: only blanks may follow
  for (size_t i = 0; i < s.size();) {
    const SqlSpan span = sqlSpanAt(s, i);
    // Any comment or unclosed span rejects the text, so "select 1 -- x" and "select 'a" both count
    // as not single.
    if (span.kind == SqlSpanKind::Comment || !span.closed) return false;
    const bool blank = span.kind == SqlSpanKind::Code && std::isspace(static_cast<unsigned char>(s[i]));
    if (ended && !blank) return false;
    if (span.kind == SqlSpanKind::Code && s[i] == ';') ended = true;
    i = span.end;
  }
  return true;
}

}  // namespace platform::ado
