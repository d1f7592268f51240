// libFuzzer target over the .xls cell reader, in this process: the input is a BIFF8 or BIFF5
// workbook stream (what a compound file holds as "Workbook" or "Book"), read within the limits it has in
// production. Whatever the bytes, the reader answers a workbook or "cannot open"; reading the
// cells' texts must not fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/excel/biff_reader.h"
#include "platform/excel/fuzz/read_cells.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::excel::WorkbookBuilder builder(platform::excel::ReaderLimits{}.maxHeldBytes);
  try {
    platform::excel::readBiffStream(std::string_view(reinterpret_cast<const char*>(data), size), builder);
    platform::excel::readCells(builder.finish());
  } catch (const platform::excel::WorkbookError&) {
  }
  return 0;
}
