// halvane-xls-reader FILE: reads an .xls workbook with libfreexl and writes it to standard
// output in the form the host reads back; exits 1 when the file cannot be opened.
#include <iostream>

#include "platform/excel/biff_process.h"
#include "platform/excel/workbook.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    const platform::excel::Workbook book = platform::excel::readBiffWorkbook(argv[1], {});
    std::ios::sync_with_stdio(false);
    platform::excel::writeWorkbook(book, std::cout);
    std::cout.flush();
    return std::cout ? 0 : 1;
  } catch (const std::exception&) {
    return 1;
  }
}
