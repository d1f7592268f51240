/*
 * Answers the sheet and header-row questions of an import. Each call opens the workbook afresh and
 * joins the items with commas and their 1-based numbers the same way, split by "|".
 */
#include "host/excel/sheet_lists.h"

#include <stdexcept>

#include "platform/com/coercion.h"
#include "platform/excel/cell_text.h"

namespace halvane {

namespace excel = platform::excel;

// Both 1 and max are accepted. A text the conversion rejects throws from AsInteger itself.
int32_t SheetIndex(std::string_view text, int32_t max) {
  const int32_t n = com::AsInteger(com::Variant(text));
  if (n < 1 || n > max) throw std::runtime_error("'" + std::string(text) + "' is no row or column of a sheet");
  return n;
}

const excel::Worksheet* FindWorksheet(const excel::Workbook& book, std::string_view sheetName) {
  // Sheets are numbered from 1. The first sheet whose name matches exactly is returned.
  for (int32_t i = 1; i <= book.sheetCount(); ++i) {
    const excel::Workbook::Sheet& sheet = book.sheet(i);
    if (sheet.name != sheetName) continue;
    if (!sheet.cells) throw std::runtime_error("'" + sheet.name + "' is no worksheet");
    return sheet.cells.get();
  }
  return nullptr;
}

std::string ReadSheetNames(const std::filesystem::path& file, std::string_view password) {
  const excel::Workbook book = excel::openWorkbook(file, password);
  std::string names, numbers;
  for (int32_t i = 1; i <= book.sheetCount(); ++i) {
    if (i > 1) {
      names += ',';
      numbers += ',';
    }
    names += book.sheet(i).name;
    numbers += std::to_string(i);
  }
  // Sheets "A" and "B" give "A,B|1,2". A workbook without sheets gives "|".
  return names + "|" + numbers;
}

std::string ReadHeaderRow(const std::filesystem::path& file, std::string_view password, std::string_view sheetName,
                          std::string_view headIndex) {
  const excel::Workbook book = excel::openWorkbook(file, password);
  std::string values, numbers;
  try {
    const excel::Worksheet* sheet = FindWorksheet(book, sheetName);
    if (!sheet) return "|";
    const int32_t row = SheetIndex(headIndex, excel::kMaxRows);
    const int32_t last = sheet->usedRange().lastColumn;
    for (int32_t c = 1; c <= last; ++c) {
      const std::string value = excel::cellText(sheet->cell(row, c));
      // Leading empty cells keep replacing the lists. Cells "", "", "X", "Y" give "X,Y|3,4", and a
      // later empty cell still adds ",".
      if (values.empty()) {
        values = value;
        numbers = std::to_string(c);
      } else {
        values += "," + value;
        numbers += "," + std::to_string(c);
      }
    }
  } catch (const std::exception&) {
    // What was read so far stands.
  }
  // When FindWorksheet or SheetIndex throws, both lists are still empty and the answer is "|".
  return values + "|" + numbers;
}

}  // namespace halvane
