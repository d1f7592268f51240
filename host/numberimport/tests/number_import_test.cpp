/*
 * Tests SplitLines' line breaking and NumberImportMethods::FileReadLine, which reads a text file
 * into App_Number rows, one row per line. The fixture writes the given content to a file in the
 * recorded database's directory. It then calls FileReadLine with a branch value, area "North",
 * type "mobile" and times "0", and reads the table back in insert order. Each row comes back as
 * its slash-joined fields, with rows joined by "|". The tests cover statement text inside lines,
 * inserts refused by the unique index, CP936 bytes, empty and missing files, null branch values,
 * and paths that are not regular files.
 */
#include "host/numberimport/number_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "host/excel/tests/recording_backend.h"
#include "platform/eventloop/fake_event_loop.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Each case pairs a text with its expected lines. CR, LF or CR LF each end a line, and a final
// break adds no empty line. For example, "a\n\r\nb" splits as LF ending "a", CR LF ending "", then
// "b". "" yields no lines, while "\n" yields one empty line.
TEST(SplitLines, BreaksAtCrLfOrBothWithoutATrailingEmptyLine) {
  const struct {
    const char* text;
    Lines lines;
  } cases[] = {
      {"a\nb", {"a", "b"}},      {"a\r\nb\r\n", {"a", "b"}}, {"a\rb\r", {"a", "b"}}, {"a\n\r\nb", {"a", "", "b"}},
      {"a\n\nb\n", {"a", "", "b"}}, {"\n", {""}},           {"", {}},               {"a\r\rb", {"a", "", "b"}},
  };
  // Streaming c.text puts the failing input into the failure message.
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

// The unique index on Number makes a second insert of the same number fail, which
// ARefusedLineIsSkippedAndTheNextInserted relies on.
constexpr const char* kSchema =
    "CREATE TABLE App_Number (Number VARCHAR(30), UpBanch VARCHAR(50), EareName NVARCHAR(50), TypeName NVARCHAR(50), "
    "ActionTimes VARCHAR(10)); CREATE UNIQUE INDEX one_number ON App_Number(Number);";

class NumberImportTest : public ::testing::Test {
 protected:
  // The file is written in binary mode so CR and LF bytes reach it as given. The branch defaults
  // to "B1".
  com::Variant import(const std::string& content, const com::Variant& banch = com::Variant("B1")) {
    const fs::path file = db_.file().dir() / "numbers.txt";
    std::ofstream(file, std::ios::binary) << content;
    return methods_.FileReadLine(banch, com::Variant(file.string()), com::Variant("North"), com::Variant("mobile"),
                                 com::Variant("0"));
  }
  std::string rows() const {
    // Ordering by rowid makes the joined text follow insert order, so each test checks both
    // content and sequence.
    return db_.query("SELECT group_concat(Number || '/' || UpBanch || '/' || EareName || '/' || TypeName || '/' || "
                     "ActionTimes, '|') FROM (SELECT * FROM App_Number ORDER BY rowid)");
  }

  testing::RecordedDatabase db_{kSchema};
  platform::FakeEventLoop loop_;
  // The third argument turns the path text into a filesystem path unchanged, so FileReadLine opens
  // exactly the test file.
  NumberImportMethods methods_{loop_, db_.sql(), [](std::string_view p) { return fs::path(std::string(p)); }};
};

TEST_F(NumberImportTest, EachLineBecomesARowWithThePagesTags) {
  const com::Variant ok = import("13800000000\r\n13900000000\r\n");
  EXPECT_EQ(ok.vt, com::VT_BOOL);
  EXPECT_TRUE(ok.boolVal);
  EXPECT_EQ(rows(), "13800000000/B1/North/mobile/0|13900000000/B1/North/mobile/0");
}

// Quotes and statement text come back verbatim as Number values. The empty third line still
// becomes a row with an empty Number, so empty lines are not skipped.
TEST_F(NumberImportTest, LinesAreDataNeverStatementText) {
  EXPECT_TRUE(import("O'Brien\nx','','','','');DROP TABLE App_Number;--\n\n").boolVal);
  EXPECT_EQ(rows(), "O'Brien/B1/North/mobile/0|x','','','','');DROP TABLE App_Number;--/B1/North/mobile/0|/B1/North/mobile/0");
}

// The second "111" breaks the unique index, yet the import still answers true and goes on to
// insert "222".
TEST_F(NumberImportTest, ARefusedLineIsSkippedAndTheNextInserted) {
  EXPECT_TRUE(import("111\n111\n222").boolVal);
  EXPECT_EQ(rows(), "111/B1/North/mobile/0|222/B1/North/mobile/0");
}

TEST_F(NumberImportTest, TheFileIsReadAsCp936) {
  EXPECT_TRUE(import("\xD6\xD0\xCE\xC4\n").boolVal);  // 中文
  EXPECT_EQ(db_.query("SELECT Number FROM App_Number"), "中文");
}

TEST_F(NumberImportTest, AnEmptyFileInsertsNothing) {
  EXPECT_TRUE(import("").boolVal);
  EXPECT_EQ(db_.query("SELECT COUNT(*) FROM App_Number"), "0");
}

// A missing file answers a VT_BOOL false. A Null branch answers false and inserts nothing. An
// empty Variant counts as empty text, giving the row "1//North/mobile/0".
TEST_F(NumberImportTest, NoFileOrANullValueAnswersFalse) {
  com::Variant missing = methods_.FileReadLine(com::Variant("B"), com::Variant("/nonexistent/n.txt"),
                                               com::Variant(""), com::Variant(""), com::Variant(""));
  EXPECT_EQ(missing.vt, com::VT_BOOL);
  EXPECT_FALSE(missing.boolVal);
  EXPECT_FALSE(import("1\n", com::Variant(com::Null)).boolVal);
  EXPECT_EQ(db_.query("SELECT COUNT(*) FROM App_Number"), "0");
  // An undefined value is an empty text.
  EXPECT_TRUE(import("1\n", com::Variant()).boolVal);
  EXPECT_EQ(rows(), "1//North/mobile/0");
}

// A FIFO, a symlink to it, a character device and a directory are each refused, and nothing is
// inserted. A symlink to a regular file is followed and read.
TEST_F(NumberImportTest, OnlyARegularFileIsRead) {
  const fs::path dir = db_.file().dir();
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::ofstream(dir / "numbers.txt") << "13800000000\n";
  fs::create_symlink(dir / "fifo", dir / "to-fifo");
  fs::create_symlink(dir / "numbers.txt", dir / "to-numbers");
  auto readLine = [this](const fs::path& file) {
    return methods_.FileReadLine(com::Variant("B"), com::Variant(file.string()), com::Variant(""), com::Variant(""),
                                 com::Variant("")).boolVal;
  };
  // Each refusal comes at once: nothing waits for a writer or reads without end.
  for (const fs::path& refused : {dir / "fifo", dir / "to-fifo", fs::path("/dev/zero"), dir})
    EXPECT_FALSE(readLine(refused)) << refused;
  EXPECT_EQ(db_.query("SELECT COUNT(*) FROM App_Number"), "0");
  EXPECT_TRUE(readLine(dir / "to-numbers"));
  EXPECT_EQ(db_.query("SELECT Number FROM App_Number"), "13800000000");
}

}  // namespace
}  // namespace halvane
