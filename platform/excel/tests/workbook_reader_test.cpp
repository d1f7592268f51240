/*
 * Tests openWorkbook across xlsx, xls, csv and txt inputs. It checks cell texts as cellText gives
 * them, sheet order and used ranges, and the single kCannotOpen error that every unreadable or
 * hostile file must raise. It also checks the held and inflated budgets of ReaderLimits, and a
 * race in which the file is swapped for a FIFO after the reader first opens it. FifoAfterFirstOpen
 * makes that swap from a watcher thread while the kernel holds the open. runWithinAddressSpace
 * runs a body in a forked child under an address-space limit, so excess memory use shows up as an
 * exit code instead of killing the test run.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/excel/cell_text.h"
#include "platform/excel/tests/zip_builder.h"
#include "platform/excel/workbook.h"

namespace platform::excel {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const char* name) { return fs::path(EXCEL_FIXTURES) / name; }

// mkdtemp fills in the XXXXXX to make a unique folder; operator/ names entries inside it, and the
// destructor removes everything written there.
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

// Sheets, rows and columns all count from 1; cellText throws CellTextError for an error value.
std::string textAt(const Workbook& book, int32_t sheet, int32_t row, int32_t column) {
  return cellText(book.sheet(sheet).cells->cell(row, column));
}

// Every test in this suite runs once on cells.xlsx and once on cells.xls, with the same
// expectations, so both readers must produce the same texts.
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
  // Each number reads back as text: 13800000000 in full, 1.5E-7 with an exponent, dates and times
  // in ISO form, and 0571 with its leading zero.
  for (const auto& c : cases) EXPECT_EQ(textAt(book, 1, c.row, 2), c.text) << "row " << c.row;
  // Column 3 of row 1 holds nothing, and its text is empty rather than an error.
  EXPECT_EQ(textAt(book, 1, 1, 3), "");  // nothing there
}

TEST_P(BothFormats, SheetsComeInWorkbookOrderWithTheirRanges) {
  const Workbook book = openWorkbook(fixture(GetParam()));
  ASSERT_EQ(book.sheetCount(), 3);
  EXPECT_EQ(book.sheet(1).name, "Cells");
  EXPECT_EQ(book.sheet(2).name, "Header");
  EXPECT_EQ(book.sheet(3).name, "客户");
  // The third sheet's cells fill B3:D5, so the used range runs over rows 3 to 5 and columns 2 to
  // 4.
  const UsedRange r = book.sheet(3).cells->usedRange();
  EXPECT_EQ(r.firstRow, 3);
  EXPECT_EQ(r.firstColumn, 2);
  EXPECT_EQ(r.lastRow, 5);
  EXPECT_EQ(r.lastColumn, 4);
}

INSTANTIATE_TEST_SUITE_P(Workbooks, BothFormats, ::testing::Values("cells.xlsx", "cells.xls"));

// Row 10 holds a boolean, which reads as "True"; row 11 holds an error value, whose text throws.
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

// A chart sheet keeps its place and name but has null cells, so textAt, which dereferences cells,
// is used only on the data sheet.
TEST(OoxmlReader, ChartSheetsAreListedWithoutCells) {
  const Workbook book = openWorkbook(fixture("chart.xlsx"));
  ASSERT_EQ(book.sheetCount(), 2);
  EXPECT_EQ(book.sheet(1).name, "Chart");
  EXPECT_EQ(book.sheet(1).cells, nullptr);
  EXPECT_EQ(book.sheet(2).name, "Data");
  EXPECT_EQ(textAt(book, 2, 4, 1), "Beta");
}

// Each bad file must throw WorkbookError whose message is exactly kCannotOpen, whatever the fault:
// a missing path, an empty or half-cut file, eight fixed header bytes followed by junk, or plain
// text.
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
      writeFile("text.dat", "a,b\n1,2\n"),
  };
  auto zipped = [&](const char* name, std::vector<std::pair<std::string, std::string>> parts) {
    writeZip(dir / name, parts);
    bad.push_back(dir / name);
  };
  // The <c> element here is never closed, so the XML is malformed.
  zipped("malformed.xlsx", oneSheetPackage("<row r=\"1\"><c r=\"A1\"><v>1</v></row>"));
  // XFE is one column past XFD, the last column, and row 1048577 is one past the last row, whether
  // it is given by r on <row> or by a cell reference.
  zipped("column.xlsx", oneSheetPackage("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"));
  zipped("row.xlsx", oneSheetPackage("<row r=\"1048577\"><c><v>1</v></c></row>"));
  zipped("ref.xlsx", oneSheetPackage("<row r=\"1\"><c r=\"A1048577\"><v>1</v></c></row>"));
  // Index 1 refers to a table holding only one string, and "12abc" is no number.
  zipped("string.xlsx", oneSheetPackage("<row><c t=\"s\"><v>1</v></c></row>", "<si><t>only</t></si>"));
  zipped("number.xlsx", oneSheetPackage("<row><c><v>12abc</v></c></row>"));
  zipped("noworkbook.xlsx", {{"xl/other.xml", "<x/>"}});
  // Far more spaces than the reader may inflate, squeezed to a small file.
  zipped("bomb.xlsx", oneSheetPackage("<row><c><v>1</v></c></row>" + std::string(3 << 20, ' ')));
  // What no OOXML part has: entities declared in a document type, nesting without end, a tag
  // that expat would have to hold whole.
  auto sheetPart = [](std::vector<std::pair<std::string, std::string>> parts, const std::string& text) {
    // Replaces the part's whole text, so the document type and nesting stand as written, with none
    // of the wrapping oneSheetPackage gives its rows.
    parts[2].second = text;
    return parts;
  };
  zipped("entities.xlsx", sheetPart(oneSheetPackage(""), "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaa\">]>"
                                                         "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&a;"
                                                         "</t></is></c></row></sheetData></worksheet>"));
  std::string deep;
  // 300 nested <x> elements, each left open.
  for (int i = 0; i < 300; ++i) deep += "<x>";
  zipped("deep.xlsx", sheetPart(oneSheetPackage(""), "<worksheet><sheetData>" + deep + "</sheetData></worksheet>"));
  // An attribute value of 17 << 20 bytes; this file is opened with default limits, so the size of
  // the tag stops it, not the 1 MiB inflate limit.
  zipped("token.xlsx", oneSheetPackage("<row><c r=\"A1\" z=\"" + std::string(17 << 20, 'z') + "\"/></row>"));
  ReaderLimits limits;
  // 1 << 20 is 1 MiB, well under the 3 << 20 spaces that bomb.xlsx inflates to.
  limits.maxInflatedBytes = 1 << 20;
  for (const fs::path& path : bad) {
    try {
      openWorkbook(path, "", path.filename() == "token.xlsx" ? ReaderLimits{} : limits);
      ADD_FAILURE() << path << " opened";
    } catch (const WorkbookError& e) {
      EXPECT_STREQ(e.what(), kCannotOpen) << path;
    }
  }
  // The same small package within the limits opens.
  writeZip(dir / "fine.xlsx", oneSheetPackage("<row><c><v>1</v></c><c t=\"s\"><v>0</v></c></row>", "<si><t>only</t></si>"));
  // Opens under the same 1 MiB limit, and its second cell reads the one shared string, so the
  // failures above are not caused by the limit alone.
  const Workbook fine = openWorkbook(dir / "fine.xlsx", "", limits);
  EXPECT_EQ(textAt(fine, 1, 1, 2), "only");
}

// Puts a FIFO in the file's place the moment the file is first opened: the kernel holds that
// open (a fanotify permission event) until the swap is made, so whatever opens the path after
// it finds the FIFO. A reader that waits on the FIFO is let go by a writer that closes at once.
class FifoAfterFirstOpen {
 public:
  // fanotify_init needs privilege, as the test's skip message says; any failure closes what was
  // opened and leaves events_ at -1, so armed() is false and the destructor does nothing.
  // FAN_OPEN_PERM marks only this one path.
  explicit FifoAfterFirstOpen(const fs::path& file) : file_(file) {
    events_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (events_ < 0) return;
    if (fanotify_mark(events_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0 || pipe2(stop_, O_CLOEXEC)) {
      close(events_);
      events_ = -1;
      return;
    }
    watcher_ = std::thread([this] { watch(); });
  }
  // Closing the pipe's write end makes its read end readable, which ends watch(); join waits for
  // that before the descriptors the thread polls are closed.
  ~FifoAfterFirstOpen() {
    if (events_ < 0) return;
    close(stop_[1]);
    watcher_.join();
    close(stop_[0]);
    close(events_);
  }
  bool armed() const { return events_ >= 0; }
  bool swapped() const { return swapped_; }
  // Whether anything opened the FIFO.
  bool fifoOpened() const { return fifoOpened_; }

 private:
  // Until the swap, the loop blocks for an event or a stop; after it, it wakes every 10 ms. A
  // non-blocking open for writing of a FIFO succeeds only while something has it open for reading,
  // so a successful open shows that a reader opened the path again after the swap. Closing the
  // writer frees that reader. The stop check comes last, so a pass that sees both signals still
  // answers the event first.
  void watch() {
    for (;;) {
      pollfd fds[2] = {{events_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      poll(fds, 2, swapped_ ? 10 : -1);
      if (fds[0].revents & POLLIN) answer();
      if (swapped_) {
        // A reader waiting in its open of the FIFO lets a writer in; that writer ends its wait.
        const int writer = open(file_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
          fifoOpened_ = true;
          close(writer);
        }
      }
      if (fds[1].revents) return;
    }
  }
  // Reads every queued event in one go. The first event makes a FIFO beside the file and renames
  // it over the path before that open is allowed, so the held open still gets the original file
  // while any later open of the path finds the FIFO. Every event is allowed and its descriptor
  // closed, even when mkfifo or rename failed, which leaves swapped_ false.
  void answer() {
    alignas(fanotify_event_metadata) char buffer[4096];
    ssize_t n = read(events_, buffer, sizeof buffer);
    for (auto* e = reinterpret_cast<fanotify_event_metadata*>(buffer); n > 0 && FAN_EVENT_OK(e, n);
         e = FAN_EVENT_NEXT(e, n)) {
      if (!swapped_) {
        // The FIFO is made in the same folder, so rename replaces the path in one atomic step on
        // the same filesystem.
        const fs::path fifo = file_.string() + ".fifo";
        swapped_ = mkfifo(fifo.c_str(), 0600) == 0 && rename(fifo.c_str(), file_.c_str()) == 0;
      }
      fanotify_response allow{e->fd, FAN_ALLOW};
      (void)!write(events_, &allow, sizeof allow);
      close(e->fd);
    }
  }

  fs::path file_;
  int events_ = -1;
  int stop_[2] = {-1, -1};
  std::thread watcher_;
  // Atomic because the watcher thread sets these and the test thread reads them.
  std::atomic<bool> swapped_ = false, fifoOpened_ = false;
};

// For each format, the first open of the path triggers the swap. The reader must take all its data
// from that first open and never open the path again, so fifoOpened() stays false, and A1 reads as
// in the original file: "int" in the workbooks, 客户 in the CSV. WorkbookError is caught so that the
// expectations still report.
TEST(WorkbookReader, AFileReplacedByAFifoAfterItsCheckIsReadAsTheFileItWas) {
  for (const char* name : {"cells.xlsx", "cells.xls", "books.csv"}) {
    ScratchDir dir;
    const fs::path file = dir / name;
    if (std::string_view(name) == "books.csv") std::ofstream(file) << "客户\n";
    else fs::copy_file(fixture(name), file);
    FifoAfterFirstOpen swap(file);
    if (!swap.armed()) GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";
    std::string first;
    try {
      first = textAt(openWorkbook(file), 1, 1, 1);
    } catch (const WorkbookError&) {
    }
    EXPECT_TRUE(swap.swapped()) << name;
    EXPECT_FALSE(swap.fifoOpened()) << name;
    EXPECT_EQ(first, std::string_view(name) == "books.csv" ? "客户" : "int") << name;
  }
}

// Under a budget of 64 << 10 = 65536 bytes, 1000 one-value cells must fit and 5000 must not. That
// puts the held cost per cell between about 65536 / 5000 ≈ 13 bytes and 65536 / 1000 ≈ 65 bytes.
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

// Both files hold the same table, one as comma-separated UTF-8 and one as tab-separated CP936. Row
// 3 is blank, and row 4 starts with an empty field. The 20-digit number must stay as text, and the
// used range must end at row 4, column 3, even though no line break follows the last line.
TEST(TextSheetReader, CsvAndTxtFilesReadAsOneSheetOfTexts) {
  ScratchDir dir;
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      // UTF-8 with its byte order mark, CRLF breaks, quoted fields, a blank line, no final break.
      {"客户 list.CSV", "\xEF\xBB\xBFName,Phone,Note\r\n李,0571,\"a, \"\"quoted\"\"\r\nnote\"\r\n\r\n,13800000000123456789,"},
      // CP936, tab-separated, a comma is no separator there.
      {"numbers.txt", "Name\tPhone\tNote\n\xC0\xEE\t0571\ta, \"\"quoted\"\"\n\n\t13800000000123456789\t"},
  };
  for (const auto& f : files) {
    std::ofstream(dir / f.name, std::ios::binary) << f.bytes;
    const Workbook book = openWorkbook(dir / f.name);
    ASSERT_EQ(book.sheetCount(), 1) << f.name;
    // The sheet is named after the file without its extension, such as "客户 list" for the first
    // file.
    EXPECT_EQ(book.sheet(1).name, fs::path(f.name).stem().string());
    const Worksheet& sheet = *book.sheet(1).cells;
    EXPECT_EQ(sheet.cell(1, 3).text, "Note");
    EXPECT_EQ(sheet.cell(2, 1).text, "李") << f.name;
    EXPECT_EQ(sheet.cell(2, 2).text, "0571");
    EXPECT_EQ(sheet.cell(4, 1).kind, CellKind::Empty);
    EXPECT_EQ(sheet.cell(4, 2).text, "13800000000123456789");
    const UsedRange range = sheet.usedRange();
    EXPECT_EQ(range.lastRow, 4) << f.name;
    EXPECT_EQ(range.lastColumn, 3) << f.name;
  }
  // In the CSV the quoted field loses its quotes, turns each "" into ", and keeps its CRLF inside
  // the cell; in the tab-separated file the quotes are plain characters.
  EXPECT_EQ(openWorkbook(dir / files[0].name).sheet(1).cells->cell(2, 3).text, "a, \"quoted\"\r\nnote");
  EXPECT_EQ(openWorkbook(dir / files[1].name).sheet(1).cells->cell(2, 3).text, "a, \"\"quoted\"\"");
  // A FIFO is refused at once, whatever its name says.
  ASSERT_EQ(mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
  EXPECT_THROW(openWorkbook(dir / "pipe.csv"), WorkbookError);
}

// The sanitizers reserve more address space than any limit here allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Runs `body` in a child whose address space may grow by `extra` bytes past what it holds at
// the start: its exit code, or 128 + the signal that ended it.
int runWithinAddressSpace(uint64_t extra, const std::function<int()>& body) {
  // Flushing before fork keeps buffered output from being written twice, once by the parent and
  // once by the child.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // VmSize is given in kB: 300000 kB with 128 MiB extra gives a limit of 307200000 + 134217728 =
    // 441417728 bytes, set as both the soft and the hard limit.
    uint64_t kib = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) kib = std::stoull(line.substr(7));
    const rlimit limit{kib * 1024 + extra, kib * 1024 + extra};
    // 3 means the limit could not be read or set, and 4 means the body threw something other than
    // what it caught; both differ from the body's own 0, 1 and 2.
    int code = 3;
    if (kib > 0 && setrlimit(RLIMIT_AS, &limit) == 0) {
      try {
        code = body();
      } catch (...) {
        code = 4;
      }
    }
    // _exit ends the child without running atexit handlers or destructors that belong to the
    // parent's copy of the test process.
    _exit(code);
  }
  int status = 0;
  // waitpid is retried while a signal interrupts it, so status is always the child's.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal reports 128 plus the signal's number, for example 139 for signal 11.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Small files that ask for gigabytes: one long shared string used by many cells, millions of
// empty cells, a sheet part larger than the address space left. Each opens in little memory.
TEST(WorkbookReader, HostileWorkbooksOpenInBoundedMemory) {
  // The limit is set on address space, which a sanitizer's reserved shadow memory already exceeds.
  if (kSanitized) GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
  ScratchDir dir;
  auto rows = [](int count, const std::string& row) {
    std::string out;
    for (int i = 0; i < count; ++i) out += row;
    return out;
  };
  // 300 cells copying a 4 MiB string would take 1200 MiB, and 8192 cells copying 8 MiB would take
  // 64 GiB; both pass within 128 MiB of extra address space only if the cells share one copy.
  const std::string sharedString = "<si><t>" + std::string(4 << 20, 'x') + "</t></si>";
  const std::string longerString = "<si><t>" + std::string(8 << 20, 'y') + "</t></si>";
  // 16384 empty cells per row over 256 rows make 4194304 cells, and the used range must still
  // reach 256 by 16384.
  const std::string emptyCells = "<row>" + rows(16384, "<c/>") + "</row>";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> parts;
    std::function<bool(const Workbook&)> check;
  } cases[] = {
      {"one 4 MiB string in 300 cells",
       testing::oneSheetPackage(rows(300, "<row><c t=\"s\"><v>0</v></c></row>"), sharedString),
       [](const Workbook& b) { return b.sheet(1).cells->cell(300, 1).text.size() == 4u << 20; }},
      {"an 8 MiB string in 8192 cells",
       testing::oneSheetPackage(rows(8192, "<row><c t=\"s\"><v>0</v></c></row>"), longerString),
       [](const Workbook& b) { return b.sheet(1).cells->cell(8192, 1).text.size() == 8u << 20; }},
      {"four million empty cells", testing::oneSheetPackage(rows(256, emptyCells)),
       [](const Workbook& b) {
         const UsedRange r = b.sheet(1).cells->usedRange();
         return r.lastRow == 256 && r.lastColumn == 16384 && b.sheet(1).cells->cell(256, 16384).kind == CellKind::Empty;
       }},
      {"a 200 MiB sheet part",
       testing::oneSheetPackage("<row><c><v>1</v></c></row>" + std::string(200 << 20, ' ') + "<row><c><v>2</v></c></row>"),
       [](const Workbook& b) { return b.sheet(1).cells->cell(2, 1).number == 2; }},
  };
  // The 200 MiB sheet part is larger than the 128 MiB of extra address space, so it can pass only
  // if the part is read in pieces.
  for (const auto& c : cases) {
    const fs::path file = dir / "hostile.xlsx";
    testing::writeZip(file, c.parts);
    // Each package must be under 1 MiB on disk, so any memory the reader uses comes from what it
    // inflates and keeps.
    EXPECT_LT(fs::file_size(file), 1u << 20) << c.name;
    // 128ull << 20 is 128 MiB of address space above what the child already holds when the limit
    // is set.
    const int outcome = runWithinAddressSpace(128ull << 20, [&] {
      try {
        return c.check(openWorkbook(file)) ? 0 : 2;
      } catch (const WorkbookError&) {
        return 1;
      }
    });
    EXPECT_EQ(outcome, 0) << c.name << " (1: cannot open, 2: read wrongly, else: ended by a fault)";
  }
}

}  // namespace
}  // namespace platform::excel
