// libFuzzer target over the .xlsx reader: the input is a whole package, handed to the reader
// through the scratch folder (minizip opens paths), read within the limits it has in
// production. Whatever the bytes, the reader answers a workbook or "cannot open"; reading the
// cells' texts must not fault. (.xls files have their own target over the cell reader.)
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/excel/fuzz/read_cells.h"
#include "platform/excel/regular_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* scratch = std::getenv("EXCEL_FUZZ_SCRATCH");
  const std::filesystem::path path = std::filesystem::path(scratch ? scratch : "/tmp") /
                                     ("workbook-" + std::to_string(getpid()) + ".xlsx");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    platform::excel::readCells(
        platform::excel::readOoxmlWorkbook(platform::excel::RegularFile(path), platform::excel::ReaderLimits{}));
  } catch (const platform::excel::WorkbookError&) {
  }
  std::filesystem::remove(path);
  return 0;
}
