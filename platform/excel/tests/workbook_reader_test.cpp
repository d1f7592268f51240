#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/excel/cell_text.h"
#include "platform/excel/tests/zip_builder.h"
#include "platform/excel/workbook.h"

namespace platform::excel {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const char* name) { return fs::path(EXCEL_FIXTURES) / name; }

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "excel-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() { fs::remove_all(path_); }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string textAt(const Workbook& book, int32_t sheet, int32_t row, int32_t column) {
  return cellText(book.sheet(sheet).cells->cell(row, column));
}

class BothFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(BothFormats, CellsReadAsTheSystemFormatsWriteThem) {
  const Workbook book = openWorkbook(fixture(GetParam()));
  const struct {
    int32_t row;
    const char* text;
  } cases[] = {
      {1, "42"},         {2, "0.1"},        {3, "13800000000"},         {4, "1.5E-7"},   {5, "2024-01-31"},
      {6, "2024-01-31 08:30:00"}, {7, "08:30:00"}, {8, "0571"}, {9, "客户"},
  };
  for (const auto& c : cases) EXPECT_EQ(textAt(book, 1, c.row, 2), c.text) << "row " << c.row;
  EXPECT_EQ(textAt(book, 1, 1, 3), "");  // nothing there
}

TEST_P(BothFormats, SheetsComeInWorkbookOrderWithTheirRanges) {
  const Workbook book = openWorkbook(fixture(GetParam()));
  ASSERT_EQ(book.sheetCount(), 3);
  EXPECT_EQ(book.sheet(1).name, "Cells");
  EXPECT_EQ(book.sheet(2).name, "Header");
  EXPECT_EQ(book.sheet(3).name, "客户");
  const UsedRange r = book.sheet(3).cells->usedRange();
  EXPECT_EQ(r.firstRow, 3);
  EXPECT_EQ(r.firstColumn, 2);
  EXPECT_EQ(r.lastRow, 5);
  EXPECT_EQ(r.lastColumn, 4);
}

INSTANTIATE_TEST_SUITE_P(Workbooks, BothFormats, ::testing::Values("cells.xlsx", "cells.xls"));

TEST(OoxmlReader, BooleansAndErrorCells) {
  const Workbook book = openWorkbook(fixture("cells.xlsx"));
  EXPECT_EQ(textAt(book, 1, 10, 2), "True");
  EXPECT_THROW(textAt(book, 1, 11, 2), CellTextError);
}

TEST(OoxmlReader, RichInlineFormulaAndPrefixedParts) {
  const Workbook book = openWorkbook(fixture("rich.xlsx"));
  ASSERT_EQ(book.sheetCount(), 1);
  EXPECT_EQ(textAt(book, 1, 1, 1), "東京 都");  // the phonetic run is no text
  EXPECT_EQ(textAt(book, 1, 1, 2), "inline");
  EXPECT_EQ(textAt(book, 1, 1, 3), "cached");
  EXPECT_EQ(textAt(book, 1, 1, 4), "1904-01-01");  // serial 0 in the 1904 system
  // A styled cell without a value still counts for the used range, whatever <dimension> said.
  EXPECT_EQ(book.sheet(1).cells->usedRange().lastColumn, 5);
}

TEST(OoxmlReader, ChartSheetsAreListedWithoutCells) {
  const Workbook book = openWorkbook(fixture("chart.xlsx"));
  ASSERT_EQ(book.sheetCount(), 2);
  EXPECT_EQ(book.sheet(1).name, "Chart");
  EXPECT_EQ(book.sheet(1).cells, nullptr);
  EXPECT_EQ(book.sheet(2).name, "Data");
  EXPECT_EQ(textAt(book, 2, 4, 1), "Beta");
}

TEST(WorkbookReader, UntrustedFilesCannotBeOpened) {
  ScratchDir dir;
  std::string good;
  {
    std::ifstream in(fixture("cells.xlsx"), std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto writeFile = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  using testing::oneSheetPackage;
  using testing::writeZip;
  std::vector<fs::path> bad = {
      dir / "missing.xlsx",
      writeFile("empty.xlsx", ""),
      writeFile("truncated.xlsx", good.substr(0, good.size() / 2)),
      writeFile("garbage.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x')),
      writeFile("text.csv", "a,b\n1,2\n"),
  };
  auto zipped = [&](const char* name, std::vector<std::pair<std::string, std::string>> parts) {
    writeZip(dir / name, parts);
    bad.push_back(dir / name);
  };
  zipped("malformed.xlsx", oneSheetPackage("<row r=\"1\"><c r=\"A1\"><v>1</v></row>"));
  zipped("column.xlsx", oneSheetPackage("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"));
  zipped("row.xlsx", oneSheetPackage("<row r=\"1048577\"><c><v>1</v></c></row>"));
  zipped("ref.xlsx", oneSheetPackage("<row r=\"1\"><c r=\"A1048577\"><v>1</v></c></row>"));
  zipped("string.xlsx", oneSheetPackage("<row><c t=\"s\"><v>1</v></c></row>", "<si><t>only</t></si>"));
  zipped("number.xlsx", oneSheetPackage("<row><c><v>12abc</v></c></row>"));
  zipped("noworkbook.xlsx", {{"xl/other.xml", "<x/>"}});
  // Far more zeros than a part may hold, squeezed to a small file.
  zipped("bomb.xlsx", oneSheetPackage("<row><c><v>1</v></c></row>" + std::string(3 << 20, ' ')));
  ReaderLimits limits;
  limits.maxInflatedBytes = 1 << 20;
  for (const fs::path& path : bad) {
    try {
      openWorkbook(path, "", limits);
      ADD_FAILURE() << path << " opened";
    } catch (const WorkbookError& e) {
      EXPECT_STREQ(e.what(), kCannotOpen) << path;
    }
  }
  // The same small package within the limits opens.
  writeZip(dir / "fine.xlsx", oneSheetPackage("<row><c><v>1</v></c><c t=\"s\"><v>0</v></c></row>", "<si><t>only</t></si>"));
  const Workbook fine = openWorkbook(dir / "fine.xlsx", "", limits);
  EXPECT_EQ(textAt(fine, 1, 1, 2), "only");
}

TEST(WorkbookReader, TheHeldBudgetBoundsWhatAWorkbookMayKeep) {
  ScratchDir dir;
  auto sheetOf = [](int cells) {
    std::string row;
    for (int i = 0; i < cells; ++i) row += "<c><v>1</v></c>";
    return testing::oneSheetPackage("<row>" + row + "</row>");
  };
  testing::writeZip(dir / "small.xlsx", sheetOf(1000));
  testing::writeZip(dir / "large.xlsx", sheetOf(5000));
  ReaderLimits limits;
  limits.maxHeldBytes = 64 << 10;
  EXPECT_EQ(openWorkbook(dir / "small.xlsx", "", limits).sheet(1).cells->usedRange().lastColumn, 1000);
  EXPECT_THROW(openWorkbook(dir / "large.xlsx", "", limits), WorkbookError);
}

}  // namespace
}  // namespace platform::excel
