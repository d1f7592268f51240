#include "platform/excel/biff_reader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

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

fs::path fixture(const std::string& name) { return fs::path(EXCEL_FIXTURES) / name; }

std::string fromHex(const std::string& hex) {
  if (hex == "-") return {};
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

const char* xlrdErrorText(int code) {
  static const std::map<int, const char*> texts = {{0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"},
                                                   {0x17, "#REF!"},  {0x1D, "#NAME?"},  {0x24, "#NUM!"},
                                                   {0x2A, "#N/A"}};
  return texts.at(code);
}

// Every cell python3-xlrd read from the fixture (its NAME.xls.xlrd, written beside it by
// make_fixtures.py) reads the same here, and no other cell holds a value.
class XlrdAgreement : public ::testing::TestWithParam<const char*> {};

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
      dateOffset = mode == 1 ? 1462 : 0;
    } else if (what == "sheet") {
      int32_t index = 0;
      std::string name;
      fields >> index >> name;
      ASSERT_LT(index, book.sheetCount());
      EXPECT_EQ(book.sheet(index + 1).name, fromHex(name));
      ++sheets;
    } else {
      int32_t sheet = 0, row = 0, column = 0, type = 0;
      std::string value;
      fields >> sheet >> row >> column >> type >> value;
      const CellValue got = book.sheet(sheet + 1).cells->cell(row + 1, column + 1);
      ++cellsPerSheet[sheet];
      const std::string where = line.substr(0, 40);
      switch (type) {
        case 1:
          EXPECT_EQ(got.kind, CellKind::Text) << where;
          EXPECT_EQ(got.text, fromHex(value)) << where;
          break;
        case 2:
        case 3: {
          double number = 0;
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
  EXPECT_EQ(book.sheetCount(), sheets);
  for (int32_t s = 1; s <= book.sheetCount(); ++s) {
    const Worksheet& sheet = *book.sheet(s).cells;
    const UsedRange range = sheet.usedRange();
    int64_t held = 0;
    for (int32_t r = range.firstRow; !range.empty() && r <= range.lastRow; ++r)
      for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c) held += sheet.cell(r, c).kind != CellKind::Empty;
    EXPECT_EQ(held, cellsPerSheet[s - 1]) << book.sheet(s).name;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, XlrdAgreement,
                         ::testing::Values("cells.xls", "import.xls", "office.xls", "xlwt_kinds.xls"));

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
  ReaderLimits small;
  small.maxHeldBytes = 8 << 20;
  EXPECT_THROW(openWorkbook(file.path(), "", small), WorkbookError);
}

TEST(BiffReader, CharactersGoOnInTheWidthEachContinuationGives) {
  BiffBuilder b;
  b.record(0x0809, u16(0x0600) + u16(0x0005) + std::string(12, '\0'));
  b.record(0x00E0, std::string(20, '\0'));
  // "ab" as bytes, then "中文" as UTF-16 after the flag byte; its rich-text run is split too.
  b.record(0x00FC, u32(1) + u32(1) + u16(4) + '\x08' + u16(1) + "ab");
  b.record(0x003C, std::string("\x01\x2d\x4e\x87\x65", 5) + u16(0));
  b.record(0x003C, u16(0));
  const size_t boundSheet = b.stream().size() + 4;
  b.record(0x0085, u32(0) + '\0' + '\0' + '\x01' + '\0' + 'S');
  b.record(0x000A, "");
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

TEST(BiffReader, DamagedOrProtectedWorkbooksCannotBeOpened) {
  using Records = std::vector<std::pair<uint16_t, std::string>>;
  const struct {
    const char* what;
    std::vector<std::string> strings;
    Records sheet;
    Records globals;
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
