// libFuzzer target over the workbook reader: the input is a whole file, handed to the reader
// through the scratch folder (the readers open paths). Whatever the bytes, the reader answers
// a workbook or "cannot open" within the limits it has in production; reading every cell's
// text must not fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/excel/cell_text.h"
#include "platform/excel/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* scratch = std::getenv("EXCEL_FUZZ_SCRATCH");
  const std::filesystem::path path = std::filesystem::path(scratch ? scratch : "/tmp") /
                                     ("workbook-" + std::to_string(getpid()) + ".bin");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    platform::excel::Workbook book = platform::excel::openWorkbook(path);
    for (int32_t i = 1; i <= book.sheetCount(); ++i) {
      const auto& sheet = book.sheet(i);
      if (!sheet.cells) continue;
      const platform::excel::UsedRange range = sheet.cells->usedRange();
      for (int32_t r = range.firstRow; r <= range.lastRow && r < range.firstRow + 64; ++r)
        for (int32_t c = range.firstColumn; c <= range.lastColumn && c < range.firstColumn + 64; ++c) {
          try {
            (void)platform::excel::cellText(sheet.cells->cell(r, c));
          } catch (const platform::excel::CellTextError&) {
          }
        }
    }
  } catch (const platform::excel::WorkbookError&) {
  }
  std::filesystem::remove(path);
  return 0;
}
