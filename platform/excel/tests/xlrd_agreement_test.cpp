// The reader against python3-xlrd on workbooks that office programs and xlwt wrote, and on an
// Excel 95 workbook in CP936 written record by record.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/excel/workbook.h"

namespace platform::excel {
namespace {

namespace fs = std::filesystem;

// Resolves a fixture name under the EXCEL_FIXTURES directory.
fs::path fixture(const std::string& name) { return fs::path(EXCEL_FIXTURES) / name; }

// Turns a dump field of hex digits back into bytes, two digits per byte, so "4142" gives "AB"; a
// lone "-" stands for the empty text, and a trailing odd digit is dropped.
std::string fromHex(const std::string& hex) {
  if (hex == "-") return {};
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Maps the numeric error code in xlrd's dump to the text the reader gives an Error cell; an
// unknown code makes at() throw std::out_of_range.
const char* xlrdErrorText(int code) {
  static const std::map<int, const char*> texts = {{0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"},
                                                   {0x17, "#REF!"},  {0x1D, "#NAME?"},  {0x24, "#NUM!"},
                                                   {0x2A, "#N/A"}};
  return texts.at(code);
}

// Every cell python3-xlrd read from the fixture (its NAME.xlrd, written beside it by
// make_fixtures.py) reads the same here, and no other cell holds a value.
class XlrdAgreement : public ::testing::TestWithParam<const char*> {};

// Walks the dump line by line. A datemode line or a sheet line sets context, and every other line
// is one cell checked against the reader. Afterwards, the non-empty cells of each sheet are
// counted to prove that the reader holds no extra cell.
TEST_P(XlrdAgreement, EveryCellReadsAsXlrdReadsIt) {
  const Workbook book = openWorkbook(fixture(GetParam()));
  std::ifstream dump(fixture(std::string(GetParam()) + ".xlrd"));
  ASSERT_TRUE(dump) << "no dump beside " << GetParam();
  double dateOffset = 0;
  std::map<int32_t, int64_t> cellsPerSheet;
  int32_t sheets = 0;
  for (std::string line; std::getline(dump, line);) {
    std::istringstream fields(line);
    std::string what;
    fields >> what;
    if (what == "datemode") {
      int mode = 0;
      fields >> mode;
      // Must be read before any date cell uses it: a date cell expects the reader's value to equal
      // the dump's number plus this offset, 0 in mode 0 and 1462 in mode 1.
      dateOffset = mode == 1 ? 1462 : 0;
    } else if (what == "sheet") {
      int32_t index = 0;
      std::string name;
      fields >> index >> name;
      ASSERT_LT(index, book.sheetCount());
      // The dump counts sheets, rows and columns from 0 and the reader counts them from 1, hence
      // the +1 here and in the cell lookup below.
      EXPECT_EQ(book.sheet(index + 1).name, fromHex(name));
      ++sheets;
    } else {
      int32_t sheet = 0, row = 0, column = 0, type = 0;
      std::string value;
      // A cell line holds a sheet, a row, a column, xlrd's type and a value: type 1 is hex text, 2
      // a number, 3 a date, 4 a boolean, and any other type an error code.
      fields >> sheet >> row >> column >> type >> value;
      const CellValue got = book.sheet(sheet + 1).cells->cell(row + 1, column + 1);
      // Counted per sheet so that the sweep after the loop can demand exactly this many held
      // cells.
      ++cellsPerSheet[sheet];
      // The line's first 40 characters label a failing expectation.
      const std::string where = line.substr(0, 40);
      switch (type) {
        case 1:
          EXPECT_EQ(got.kind, CellKind::Text) << where;
          EXPECT_EQ(got.text, fromHex(value)) << where;
          break;
        case 2:
        case 3: {
          double number = 0;
          // If the text does not parse, from_chars leaves number at 0.
          std::from_chars(value.data(), value.data() + value.size(), number);
          EXPECT_EQ(got.kind, type == 2 ? CellKind::Number : CellKind::Date) << where;
          EXPECT_EQ(got.number, type == 2 ? number : number + dateOffset) << where;
          break;
        }
        case 4:
          EXPECT_EQ(got.kind, CellKind::Boolean) << where;
          EXPECT_EQ(got.number, std::stoi(value)) << where;
          break;
        default:
          EXPECT_EQ(got.kind, CellKind::Error) << where;
          EXPECT_EQ(got.text, xlrdErrorText(std::stoi(value))) << where;
      }
    }
  }
  // The reader must have exactly as many sheets as the dump has sheet lines.
  EXPECT_EQ(book.sheetCount(), sheets);
  for (int32_t s = 1; s <= book.sheetCount(); ++s) {
    const Worksheet& sheet = *book.sheet(s).cells;
    const UsedRange range = sheet.usedRange();
    int64_t held = 0;
    // The empty() test skips a sheet whose range is all zeros. Every non-Empty cell inside the
    // used range counts as held.
    for (int32_t r = range.firstRow; !range.empty() && r <= range.lastRow; ++r)
      for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c) held += sheet.cell(r, c).kind != CellKind::Empty;
    EXPECT_EQ(held, cellsPerSheet[s - 1]) << book.sheet(s).name;
  }
}

// Each fixture runs as its own case against the .xlrd dump beside it.
INSTANTIATE_TEST_SUITE_P(Fixtures, XlrdAgreement,
                         ::testing::Values("cells.xls", "import.xls", "office.xls", "xlwt_kinds.xls", "office.xlsx",
                                           "biff5.xls", "gnumeric95.xls"));

}  // namespace
}  // namespace platform::excel
