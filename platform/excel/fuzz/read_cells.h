// What both fuzz targets do with a workbook they could open: read the text of the cells of
// every sheet's first rows and columns, as the import would.
#pragma once

#include "platform/excel/cell_text.h"
#include "platform/excel/workbook.h"

namespace platform::excel {

inline void readCells(const Workbook& book) {
  for (int32_t i = 1; i <= book.sheetCount(); ++i) {
    const auto& sheet = book.sheet(i);
    if (!sheet.cells) continue;
    const UsedRange range = sheet.cells->usedRange();
    for (int32_t r = range.firstRow; r <= range.lastRow && r < range.firstRow + 64; ++r)
      for (int32_t c = range.firstColumn; c <= range.lastColumn && c < range.firstColumn + 64; ++c) {
        try {
          (void)cellText(sheet.cells->cell(r, c));
        } catch (const CellTextError&) {
        }
      }
  }
}

}  // namespace platform::excel
