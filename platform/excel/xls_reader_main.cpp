// halvane-xls-reader FILE: reads an .xls workbook and writes what it holds to standard
// output in the form the host builds it from; exits 1 when the file cannot be opened.
#include <cstdio>

#include "platform/excel/biff_process.h"
#include "platform/excel/biff_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  try {
    platform::excel::WorkbookWireWriter out(stdout);
    platform::excel::readBiffFile(argv[1], out);
    return out.finish() ? 0 : 1;
  } catch (const std::exception&) {
    return 1;
  }
}
