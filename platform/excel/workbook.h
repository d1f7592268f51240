// A workbook opened for reading: its sheets in workbook order (chart sheets included) and the
// cells of each worksheet, loaded whole at open. Everything read comes from outside, so any
// fault in the file (or one past the reader's limits) is one error: "cannot open".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::excel {

class WorkbookError : public std::runtime_error {
 public:
  explicit WorkbookError(const std::string& what) : std::runtime_error(what) {}
};

// The text every open failure carries, whatever the cause.
inline constexpr const char* kCannotOpen = "cannot open";

enum class CellKind : uint8_t { Empty, Number, Date, Boolean, Text, Error };

// One cell as read. Number: the value; Date: an automation date (days since 1899-12-30);
// Boolean: 1 or 0; Text and Error: the text (an error's code such as "#DIV/0!").
struct CellValue {
  CellKind kind = CellKind::Empty;
  double number = 0;
  std::string_view text;  // valid while the sheet lives
};

// Row and column numbers count from 1; an empty sheet has no range.
struct UsedRange {
  int32_t firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
  bool empty() const { return lastRow == 0; }
};

inline constexpr int32_t kMaxRows = 1048576;
inline constexpr int32_t kMaxColumns = 16384;

// The cells of one worksheet, stored row by row in ascending order.
class Worksheet {
 public:
  UsedRange usedRange() const { return range_; }
  // Outside the stored cells: Empty.
  CellValue cell(int32_t row, int32_t column) const;

  // Filling (by the readers): cells in any order; finish() sorts them and fixes the range.
  void add(int32_t row, int32_t column, CellKind kind, double number = 0, std::string_view text = {});
  void finish();

 private:
  struct Stored {
    int32_t row, column;
    CellKind kind;
    double number;
    uint32_t textOffset, textLength;
  };
  std::vector<Stored> cells_;
  std::string arena_;
  UsedRange range_;
};

class Workbook {
 public:
  struct Sheet {
    std::string name;
    std::shared_ptr<const Worksheet> cells;  // null for a chart sheet
  };
  explicit Workbook(std::vector<Sheet> sheets) : sheets_(std::move(sheets)) {}

  int32_t sheetCount() const { return static_cast<int32_t>(sheets_.size()); }
  // index counts from 1.
  const Sheet& sheet(int32_t index) const { return sheets_.at(static_cast<size_t>(index - 1)); }

 private:
  std::vector<Sheet> sheets_;
};

// Caps on what one workbook may make the reader inflate and hold.
struct ReaderLimits {
  uint64_t maxPartBytes = 256ull << 20;   // one inflated part
  uint64_t maxTotalBytes = 1024ull << 20;  // every inflated part together
  uint64_t maxCells = 20'000'000;          // stored cells of every sheet together
};

// .xlsx/.xlsm (a zip) by content, else an .xls through the BIFF reader in its helper process. A protected
// (encrypted or obfuscated) workbook cannot be opened; the password only serves files that
// need none. Throws WorkbookError(kCannotOpen).
Workbook openWorkbook(const std::filesystem::path& path, std::string_view password = {},
                      const ReaderLimits& limits = {});

// The readers behind openWorkbook, each throwing WorkbookError on any fault.
Workbook readOoxmlWorkbook(const std::filesystem::path& path, const ReaderLimits& limits);
Workbook readBiffWorkbook(const std::filesystem::path& path, const ReaderLimits& limits);

}  // namespace platform::excel
