// Reads a statement text the way SQLite's tokenizer does, as far as the layer needs: where quoted
// texts, bracketed names and comments begin and end, so that nothing inside them is taken for a
// parameter marker, a statement end or a token to rewrite.
#pragma once

#include <string>
#include <string_view>

namespace platform::ado {

enum class SqlSpanKind {
  Code,     // one character of the statement itself
  Quoted,   // '..', ".." or `..` (a doubled mark stays inside), or a bracketed name [..]
  Comment,  // "--" to the end of its line, or /* .. */
};

struct SqlSpan {
  SqlSpanKind kind;
  size_t end;           // one past the span's last character
  bool closed = true;  // false when the text ends inside a quoted text, bracketed name or /* comment
};

// The span that starts at s[i] (i < s.size()).
SqlSpan sqlSpanAt(std::string_view s, size_t i);

// True when the text holds nothing but blanks and comments.
bool isBlankSql(std::string_view s);

// True when the text is one whole statement and nothing else: no comment, nothing left unclosed,
// and no ";" but one at its very end (blanks aside).
bool isSingleStatement(std::string_view s);

}  // namespace platform::ado
