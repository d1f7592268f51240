/*
 * Tests the BIFF reader in two ways: through openWorkbook on compound files saved to disk, and
 * through readBiffStream on raw workbook streams fed into a WorkbookBuilder. The streams come from
 * BiffBuilder, which writes each record byte by byte. That lets a test build workbooks an office
 * program would not write: a shared-string table of over a million entries, strings split
 * mid-character across continuations, Excel 95 code pages and damaged records. Every failure must
 * surface as WorkbookError. The builder's 0-based cell(row, column) reads back 1-based, so cell(0,
 * 0) is cell(1, 1).
 */
#include "platform/excel/biff_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/excel/cell_text.h"
#include "platform/excel/tests/biff_builder.h"
#include "platform/excel/workbook.h"

namespace platform::excel {
namespace {

namespace fs = std::filesystem;
using testing::BiffBuilder;
using testing::cell;
using testing::f64;
using testing::str16;
using testing::u16;
using testing::u32;

// Fixture files are looked up under the folder the EXCEL_FIXTURES macro names.
fs::path fixture(const std::string& name) { return fs::path(EXCEL_FIXTURES) / name; }

// Column 2 of the second sheet's rows 1 to 8 holds formula cells; each case compares cellText of
// the cached value, or expects CellTextError where the cached value is an error.
TEST(BiffReader, FormulaCellsReadAsTheirCachedValues) {
  const Workbook book = openWorkbook(fixture("office.xls"));
  const Worksheet& sheet = *book.sheet(1).cells;
  const struct {
    int32_t row;
    const char* text;  // null: an error value, which has no text
  } cases[] = {
      {1, "43"}, {2, "abcd"}, {3, "True"}, {4, nullptr}, {5, nullptr}, {6, ""}, {7, "2024-01-31"}, {8, "2024-01-31"},
  };
  for (const auto& c : cases) {
    if (c.text) EXPECT_EQ(cellText(sheet.cell(c.row, 2)), c.text) << "row " << c.row;
    else EXPECT_THROW(cellText(sheet.cell(c.row, 2)), CellTextError) << "row " << c.row;
  }
  EXPECT_EQ(sheet.cell(6, 2).kind, CellKind::Text);  // ="" is an empty text, not an empty cell
  const Worksheet& texts = *book.sheet(2).cells;
  EXPECT_EQ(texts.cell(1, 1).kind, CellKind::Text);
  EXPECT_EQ(texts.cell(2, 1).text.size(), 20003u);
}

// mkdtemp gives every instance its own folder, and the destructor removes that whole folder, so a
// test can save and reopen book.xls as often as it likes without clashing with other tests.
class ScratchFile {
 public:
  ScratchFile() {
    std::string pattern = (fs::temp_directory_path() / "biff-test-XXXXXX").string();
    path_ = fs::path(mkdtemp(pattern.data())) / "book.xls";
  }
  ~ScratchFile() { fs::remove_all(path_.parent_path()); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// 1048600 entries force the table across many records, because sharedStrings starts a continuation
// whenever the next entry would take the data past 8224 bytes; "s0" alone takes 2 length bytes, an
// option byte and 2 characters, 5 bytes. The two cells hold the last index, 1048599, and the
// first, 0, in their last four bytes.
TEST(BiffReader, MoreThanAMillionSharedStringsWithinTheBudget) {
  std::vector<std::string> strings;
  for (int i = 0; i < 1048600; ++i) strings.push_back("s" + std::to_string(i));
  BiffBuilder b;
  b.workbook(strings, {{0x00FD, cell(0, 0) + u32(1048599)}, {0x00FD, cell(1, 0) + u32(0)}});
  ScratchFile file;
  b.save(file.path());
  const Workbook book = openWorkbook(file.path());
  EXPECT_EQ(book.sheet(1).cells->cell(1, 1).text, "s1048599");
  EXPECT_EQ(book.sheet(1).cells->cell(2, 1).text, "s0");
  // Cutting maxHeldBytes to 8 << 20 bytes, 8 MiB, makes the same file fail, so the strings the
  // table holds count against that budget.
  ReaderLimits small;
  small.maxHeldBytes = 8 << 20;
  EXPECT_THROW(openWorkbook(file.path(), "", small), WorkbookError);
}

// Writes the globals by hand because workbook() only ends a record at a string's end, and this
// case needs a split in the middle of one string. The header declares 4 characters and one run;
// the first continuation starts with its own flag byte and so changes the character width partway
// through the string.
TEST(BiffReader, CharactersGoOnInTheWidthEachContinuationGives) {
  BiffBuilder b;
  b.record(0x0809, u16(0x0600) + u16(0x0005) + std::string(12, '\0'));
  b.record(0x00E0, std::string(20, '\0'));
  // "ab" as bytes, then "中文" as UTF-16 after the flag byte; its rich-text run is split too.
  b.record(0x00FC, u32(1) + u32(1) + u16(4) + '\x08' + u16(1) + "ab");
  b.record(0x003C, std::string("\x01\x2d\x4e\x87\x65", 5) + u16(0));
  b.record(0x003C, u16(0));
  // The bound-sheet record's first 4 data bytes hold where the sheet substream starts; 4 bytes of
  // record header come first, hence the + 4. That position is only known once the globals end.
  const size_t boundSheet = b.stream().size() + 4;
  b.record(0x0085, u32(0) + '\0' + '\0' + '\x01' + '\0' + 'S');
  b.record(0x000A, "");
  // The position is patched in a copy, because stream() returns a const reference; the sheet's
  // records, built in a second builder, are appended right at stream.size(), which is the value
  // patched in.
  std::string stream = b.stream();
  stream.replace(boundSheet, 4, u32(static_cast<uint32_t>(stream.size())));
  BiffBuilder sheet;
  sheet.record(0x0809, u16(0x0600) + u16(0x0010) + std::string(12, '\0'));
  sheet.record(0x00FD, cell(0, 0) + u32(0));
  sheet.record(0x000A, "");
  WorkbookBuilder builder(1 << 20);
  readBiffStream(stream + sheet.stream(), builder);
  EXPECT_EQ(builder.finish().sheet(1).cells->cell(1, 1).text, "ab中文");
}

// Each case builds a BIFF5 workbook whose globals may carry a code-page record with 936, and whose
// sheet holds one text; without that record the bytes are read as Windows Latin, so 0xE9 becomes
// é.
TEST(BiffReader, Excel95TextsReadInTheWorkbooksCodePage) {
  using Records = std::vector<std::pair<uint16_t, std::string>>;
  const Records cp936 = {{0x0042, u16(936)}};
  const std::string kehu = "\xBF\xCD\xBB\xA7";  // 客户
  // A formula cell whose cached-result bytes start with 0xFFFF; its text comes in the 0x0207
  // record right after it, and the damaged-workbook test shows that leaving that record out makes
  // reading fail.
  const std::string textFormula = cell(0, 0) + std::string(6, '\0') + u16(0xFFFF) + std::string(8, '\0');
  const struct {
    const char* what;
    Records globals;
    Records sheet;
    std::string text;
  } cases[] = {
      {"no CODEPAGE: Windows Latin", {}, {{0x0204, cell(0, 0) + u16(4) + "caf\xE9"}}, "café"},
      {"CP936", cp936, {{0x0204, cell(0, 0) + u16(4) + kehu}}, "客户"},
      {"a formula's text, its length in bytes", cp936, {{0x0006, textFormula}, {0x0207, u16(4) + kehu}}, "客户"},
      // Longer texts go on in CONTINUE records with no flag byte; rich-text runs follow them.
      {"continued", {}, {{0x0204, cell(0, 0) + u16(3000) + std::string(2000, 'x')}, {0x003C, std::string(1000, 'y')}},
       std::string(2000, 'x') + std::string(1000, 'y')},
      {"rich and continued", cp936,
       {{0x00D6, cell(0, 0) + u16(4) + kehu.substr(0, 3)}, {0x003C, kehu.substr(3) + '\x01' + u16(0)}}, "客户"},
  };
  // A fresh BIFF5 builder and WorkbookBuilder per case, so the globals of one case never reach
  // another.
  for (const auto& c : cases) {
    BiffBuilder b(testing::kBiff5);
    b.workbook({}, c.sheet, c.globals);
    WorkbookBuilder builder(1 << 20);
    readBiffStream(b.stream(), builder);
    EXPECT_EQ(builder.finish().sheet(1).cells->cell(1, 1).text, c.text) << c.what;
  }
  // A code page of 12345 has no converter, and the reader must throw rather than fall back to
  // another encoding.
  BiffBuilder unknown(testing::kBiff5);
  unknown.workbook({}, {{0x0204, cell(0, 0) + u16(1) + "a"}}, {{0x0042, u16(12345)}});
  WorkbookBuilder builder(1 << 20);
  EXPECT_THROW(readBiffStream(unknown.stream(), builder), WorkbookError) << "a code page no converter knows";
}

// Every damaged workbook must fail both ways, saved as a compound file and read as a raw stream.
// The column case asks for 0-based column 16384. The cut-short record holds only its 6 cell bytes
// and lacks the 8-byte number. The last case declares 10 characters but supplies 3.
TEST(BiffReader, DamagedOrProtectedWorkbooksCannotBeOpened) {
  using Records = std::vector<std::pair<uint16_t, std::string>>;
  const struct {
    const char* what;
    std::vector<std::string> strings;
    Records sheet;
    Records globals = {};
  } cases[] = {
      {"encrypted", {}, {}, {{0x002F, u16(1) + std::string(52, '\0')}}},
      {"shared string past the table", {"a"}, {{0x00FD, cell(0, 0) + u32(1)}}},
      {"text formula without its STRING", {}, {{0x0006, cell(0, 0) + std::string(6, '\0') + u16(0xFFFF) + std::string(6, '\0')}, {0x0203, cell(1, 0) + f64(1)}}},
      {"record cut short", {}, {{0x0203, cell(0, 0)}}},
      {"unknown error code", {}, {{0x0205, cell(0, 0) + '\x63' + '\x01'}}},
      {"column past the last", {}, {{0x0203, u16(0) + u16(16384) + u16(0) + f64(1)}}},
      {"string running past its record", {}, {{0x0204, cell(0, 0) + u16(10) + '\0' + "abc"}}},
  };
  for (const auto& c : cases) {
    BiffBuilder b;
    b.workbook(c.strings, c.sheet, c.globals);
    ScratchFile file;
    b.save(file.path());
    EXPECT_THROW(openWorkbook(file.path()), WorkbookError) << c.what;
    WorkbookBuilder builder(1 << 20);
    EXPECT_THROW(readBiffStream(b.stream(), builder), WorkbookError) << c.what;
  }
  // The same builder's sound workbook opens, so the cases above fail for their fault alone.
  BiffBuilder b;
  // Index 0 is the only valid one for a one-entry table, which is why the earlier case with index
  // 1 must fail.
  b.workbook({"a"}, {{0x00FD, cell(0, 0) + u32(0)}, {0x0204, cell(0, 1) + str16("label")}});
  ScratchFile file;
  b.save(file.path());
  EXPECT_EQ(openWorkbook(file.path()).sheet(1).cells->cell(1, 2).text, "label");
  // A stream cut anywhere never opens as something else than a workbook or "cannot open".
  for (size_t cut = 0; cut < b.stream().size(); ++cut) {
    WorkbookBuilder builder(1 << 20);
    EXPECT_THROW(readBiffStream(b.stream().substr(0, cut), builder), WorkbookError) << cut;
  }
}

}  // namespace
}  // namespace platform::excel
