/*
 * Tests TextWorkbookWriter, which takes texts by 0-based row and column and publishes the workbook
 * only on commit. Each test gets a fresh temporary folder, and entries() lets it check that only
 * the target is left there, with no temporary beside it. Results are read back through
 * openWorkbook, which counts rows and columns from 1. One test also opens the output with ZipParts
 * to check its styles and sheet parts, so even a file named .xls is a zip package.
 */
#include "platform/excel/text_workbook_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/excel/cell_text.h"
#include "platform/excel/workbook.h"
#include "platform/excel/zip_parts.h"

namespace platform::excel {
namespace {

namespace fs = std::filesystem;

class WriterTest : public ::testing::Test {
 protected:
  WriterTest() {
    std::string pattern = (fs::temp_directory_path() / "excel-writer-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~WriterTest() override { fs::remove_all(dir_); }
  // Counts what the folder holds, so a test can tell whether the target stands alone or whether a
  // temporary or partial file remains beside it.
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

TEST_F(WriterTest, CellsComeBackAsTextInTextFormattedColumns) {
  const fs::path target = dir_ / "out.xls";
  {
    TextWorkbookWriter writer(target, 2);
    writer.write(0, 0, "Name");
    writer.write(0, 1, "Phone");
    writer.write(1, 0, "李");
    writer.write(1, 1, "0571");
    // An empty text writes no cell, so row 3, column 1 reads back as Empty rather than as an empty
    // Text.
    writer.write(2, 0, "");
    writer.write(2, 1, "13800000000");
    writer.commit();
  }
  EXPECT_EQ(entries(), 1u);  // no temporary left beside it
  const Workbook book = openWorkbook(target);
  const Worksheet& sheet = *book.sheet(1).cells;
  EXPECT_EQ(sheet.cell(1, 1).text, "Name");
  EXPECT_EQ(sheet.cell(2, 1).text, "李");
  // "0571" keeps its leading zero and stays Text instead of turning into the number 571.
  EXPECT_EQ(sheet.cell(2, 2).kind, CellKind::Text);
  EXPECT_EQ(sheet.cell(2, 2).text, "0571");
  EXPECT_EQ(sheet.cell(3, 1).kind, CellKind::Empty);
  EXPECT_EQ(sheet.cell(3, 2).text, "13800000000");
  ZipParts zip(RegularFile(target), 1 << 20);
  auto part = [&zip](const char* name) {
    std::string bytes;
    zip.stream(name, [&bytes](std::string_view chunk) { bytes += chunk; });
    return bytes;
  };
  EXPECT_NE(part("xl/styles.xml").find("formatCode=\"@\""), std::string::npos);
  EXPECT_NE(part("xl/worksheets/sheet1.xml").find("<col min=\"1\" max=\"2\""), std::string::npos);
}

// Each text would change if written raw: "_x0041_" decodes to "A" unless it is protected, and the
// control character, tab and line breaks must survive the round trip as they are.
TEST_F(WriterTest, EveryTextReadsBackAsItWasWritten) {
  const fs::path target = dir_ / "texts.xlsx";
  const std::string texts[] = {"多行\r\n第二行", "_x0041_", "_x005F_", "_x005F_x0041_", "bell\x07", "tab\tand\nline",
                               "_x00_", "__x0041__"};
  {
    TextWorkbookWriter writer(target, 1);
    for (size_t i = 0; i < std::size(texts); ++i) writer.write(static_cast<int32_t>(i), 0, texts[i]);
    writer.commit();
  }
  const Workbook book = openWorkbook(target);
  for (size_t i = 0; i < std::size(texts); ++i)
    EXPECT_EQ(book.sheet(1).cells->cell(static_cast<int32_t>(i) + 1, 1).text, texts[i]) << i;
}

// The writer goes out of scope without commit: the old bytes must stay and entries() must be 1, so
// the abandoned temporary was removed.
TEST_F(WriterTest, AnAbandonedWorkbookLeavesNoFileAndKeepsTheOldOne) {
  const fs::path target = dir_ / "keep.xls";
  std::ofstream(target) << "old";
  {
    TextWorkbookWriter writer(target, 1);
    writer.write(0, 0, "new");
  }
  EXPECT_EQ(entries(), 1u);
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "old");
}

// The target already holds "old"; commit must replace it with a readable workbook.
TEST_F(WriterTest, CommitReplacesAnExistingFile) {
  const fs::path target = dir_ / "replace.xlsx";
  std::ofstream(target) << "old";
  TextWorkbookWriter writer(target, 1);
  writer.write(0, 0, "new");
  writer.commit();
  EXPECT_EQ(openWorkbook(target).sheet(1).cells->cell(1, 1).text, "new");
}

// The parent folder does not exist, so construction throws before any write, and nothing is
// created in dir_.
TEST_F(WriterTest, AFolderThatCannotTakeTheFileFailsAtOnce) {
  EXPECT_THROW(TextWorkbookWriter(dir_ / "no" / "such" / "x.xls", 1), WorkbookError);
  EXPECT_EQ(entries(), 0u);
}

// 40000 characters are too many for one cell, so write itself throws instead of storing the text.
TEST_F(WriterTest, ATextTooLongForACellFailsTheWrite) {
  const fs::path target = dir_ / "long.xls";
  TextWorkbookWriter writer(target, 1);
  EXPECT_THROW(writer.write(0, 0, std::string(40000, 'x')), WorkbookError);
}

}  // namespace
}  // namespace platform::excel
