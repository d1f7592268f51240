/*
 * Tests ReadSheetNames and ReadHeaderRow against fixture workbooks. The cells fixture is run in
 * both its xlsx and xls forms through the test parameter. Each result is one string: the texts
 * joined by commas, then "|", then the matching numbers joined by commas (sheet numbers, or column
 * numbers counted from 1). Further cases cover cached formula values in an xls file, a chart
 * sheet, an error cell that stops the reading, and files that cannot be opened.
 */
#include "host/excel/sheet_lists.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

std::filesystem::path fixture(const std::string& name) { return std::filesystem::path(EXCEL_FIXTURES) / name; }

class SheetLists : public ::testing::TestWithParam<const char*> {
 protected:
  // Builds "cells.xlsx" or "cells.xls" from the parameter, so each TEST_P body runs once per
  // format.
  std::filesystem::path cells() const { return fixture(std::string("cells.") + GetParam()); }
};

TEST_P(SheetLists, SheetNamesWithTheirNumbers) {
  // The sheets come in workbook order and are numbered from 1. The second argument is an empty
  // password.
  EXPECT_EQ(ReadSheetNames(cells(), ""), "Cells,Header,客户|1,2,3");
}

TEST_P(SheetLists, HeaderRowsSkipLeadingEmptyCellsAndKeepLaterOnes) {
  const struct {
    const char* sheet;
    const char* head;
    const char* expected;
  } cases[] = {
      {"Header", "1", "Name,|3,4"},  // to the used range's last column (row 2 reaches D)
      {"Header", "2", "B,,D|2,3,4"},
      {"Header", "3", "|4"},  // an empty row: the last empty cell's number stays
      {"header", "1", "|"},   // names match in their letter case
      {"Nowhere", "1", "|"},
      {"Header", "x", "|"},   // no row number: nothing read
      {"客户", "3", "from B3,,|2,3,4"},
  };
  // Streaming sheet and head into the failure message shows which table row failed.
  for (const auto& c : cases) EXPECT_EQ(ReadHeaderRow(cells(), "", c.sheet, c.head), c.expected) << c.sheet << " " << c.head;
}

INSTANTIATE_TEST_SUITE_P(Formats, SheetLists, ::testing::Values("xlsx", "xls"));

// In the error row, "formula_error|1" keeps only column 1. This shows the error cell ends the
// reading instead of giving a text.
TEST(SheetListsBiff, FormulaCellsGiveTheirCachedValues) {
  const struct {
    const char* head;
    const char* expected;
  } cases[] = {
      {"1", "formula_num,43|1,2"},     {"2", "formula_text,abcd|1,2"}, {"3", "formula_bool,True|1,2"},
      {"4", "formula_error|1"},        {"6", "formula_empty,|1,2"},    {"7", "formula_date,2024-01-31|1,2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadHeaderRow(fixture("office.xls"), "", "Formulas", c.head), c.expected) << c.head;
  EXPECT_EQ(ReadSheetNames(fixture("office.xls"), ""), "Formulas,Texts,客户|1,2,3");
}

TEST(SheetListsOoxml, AChartSheetIsListedButHasNoHeader) {
  EXPECT_EQ(ReadSheetNames(fixture("chart.xlsx"), ""), "Chart,Data|1,2");
  // The chart sheet keeps its number in the sheet list, yet it gives neither texts nor numbers.
  EXPECT_EQ(ReadHeaderRow(fixture("chart.xlsx"), "", "Chart", "1"), "|");
}

TEST(SheetListsOoxml, AnErrorCellEndsTheReading) {
  EXPECT_EQ(ReadHeaderRow(fixture("cells.xlsx"), "", "Cells", "11"), "error|1");
}

TEST(SheetListsOoxml, AWorkbookThatCannotBeOpenedFailsTheCall) {
  EXPECT_THROW(ReadSheetNames(fixture("missing.xlsx"), ""), platform::excel::WorkbookError);
  // A file that exists but is not a workbook fails the same way as a missing file.
  EXPECT_THROW(ReadHeaderRow(fixture("make_fixtures.py"), "", "A", "1"), platform::excel::WorkbookError);
}

}  // namespace
}  // namespace halvane
