// Named parameters in a command text: ":NAME" outside quoted texts, bracketed names and comments
// becomes a positional "?".
// "::" stands for a literal colon; a name ends at a blank, tab, ",", ";", ")", CR, LF or the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::ado {

struct ParsedSql {
  std::string text;                 // the text with each name replaced by "?"
  std::vector<std::string> names;  // the name of each "?", in text order
};

ParsedSql parseNamedParameters(std::string_view sql);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform::ado
