// The first two steps of an import, on the user-interface thread: a workbook's sheet names
// and the cells of one sheet's header row, as «values|numbers» texts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/excel/workbook.h"

namespace halvane {

// «name1,name2|1,2». Throws platform::excel::WorkbookError when the workbook cannot be opened.
std::string ReadSheetNames(const std::filesystem::path& file, std::string_view password);

// The cells of row headIndex of the first sheet named sheetName (exact letter case), from its
// first non-empty cell to the used range's last column, with their column numbers; "|" when
// no sheet has that name. A cell or row that cannot be read ends the lists there.
// Throws platform::excel::WorkbookError when the workbook cannot be opened.
std::string ReadHeaderRow(const std::filesystem::path& file, std::string_view password, std::string_view sheetName,
                          std::string_view headIndex);

// A sheet's row or column number given as text, as the platform converts it; throws
// std::runtime_error for anything but a number of a row or column.
int32_t SheetIndex(std::string_view text, int32_t max);

// The worksheet of that name, null when there is none; throws std::runtime_error when the
// sheet of that name is no worksheet (a chart sheet has no cells).
const platform::excel::Worksheet* FindWorksheet(const platform::excel::Workbook& book, std::string_view sheetName);

}  // namespace halvane
