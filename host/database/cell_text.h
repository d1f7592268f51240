// A cell's text as the platform's variant-to-text conversion gives it, in the system formats.
#pragma once

#include <string>

#include "platform/ado/row_set.h"

namespace halvane {

// Null and Empty give "". Raw bytes have no text: throws platform::ado::DbError.
std::string CellToText(const platform::ado::CellView& cell, const platform::ado::ColumnInfo& column);
// The same text appended to out.
void AppendCellText(std::string& out, const platform::ado::CellView& cell, const platform::ado::ColumnInfo& column);

}  // namespace halvane
