// The .xls cell reader: a BIFF8 or BIFF5 workbook stream inside a compound file. It reads what
// Excel's Cells().Value gives: numbers, dates (by the cell's number format), texts from the
// shared-string table or the cell, Booleans, error codes, and a formula cell's cached value.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/excel/workbook_builder.h"

namespace platform::excel {

// The workbook stream of the compound file at `path`. Throws WorkbookError.
void readBiffFile(const std::filesystem::path& path, WorkbookSink& sink);
// A workbook stream on its own. Throws WorkbookError.
void readBiffStream(std::string_view stream, WorkbookSink& sink);

}  // namespace platform::excel
