// The JSON fragment pages receive for a query: a count line, the rows one token per CR LF
// line, and the column list; or the one-line error form. Byte for byte as the pages parse it.
#pragma once

#include <string>
#include <string_view>

#include "platform/ado/row_set.h"

namespace halvane {

class SqlHelper;

// Throws platform::ado::DbError when a value has no text (raw bytes).
std::string WriteJsonFragment(const platform::ado::RowSet& rows);
std::string JsonErrorFragment(std::string_view message);

// Runs the text (no parameter parsing) and writes its fragment, or the error form for any
// database error. A failure to get the connection escapes.
std::string QueryToJson(SqlHelper& sql, std::string_view text);

}  // namespace halvane
