// A workbook opened for reading: its sheets in workbook order (chart sheets included) and the
// cells of each worksheet, loaded whole at open. Everything read comes from outside, so any
// fault in the file (or one past the reader's limits) is one error: "cannot open".
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::excel {

class RegularFile;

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
  std::string_view text;  // valid while the workbook's sheets live
};

// Row and column numbers count from 1; an empty sheet has no range.
struct UsedRange {
  int32_t firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
  bool empty() const { return lastRow == 0; }
  // Grows to hold the cell.
  void widen(int32_t row, int32_t column);
};

inline constexpr int32_t kMaxRows = 1048576;
inline constexpr int32_t kMaxColumns = 16384;

// The texts of one workbook, each kept once (a shared string used by many cells too). Texts
// live in blocks that never move, so a view stays valid as more are added.
class TextStore {
 public:
  uint32_t add(std::string_view text);
  std::string_view at(uint32_t index) const { return texts_[index]; }
  uint32_t size() const { return static_cast<uint32_t>(texts_.size()); }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockFree_ = 0;
  char* blockEnd_ = nullptr;
  std::deque<std::string_view> texts_;
};

// The cells of one worksheet that hold a value, stored row by row in ascending order; empty
// cells only widen the used range.
class Worksheet {
 public:
  // An empty sheet whose cells will refer to `texts` (WorkbookBuilder fills it).
  explicit Worksheet(std::shared_ptr<const TextStore> texts) : texts_(std::move(texts)) {}

  UsedRange usedRange() const { return range_; }
  // Outside the stored cells: Empty.
  CellValue cell(int32_t row, int32_t column) const;

  // What one stored cell costs.
  struct Stored {
    int32_t row;
    uint16_t column;
    CellKind kind;
    union {
      double number;
      uint32_t text;  // Text and Error: an index into the workbook's texts
    };
  };

 private:
  friend class WorkbookBuilder;
  void finish();

  std::shared_ptr<const TextStore> texts_;
  std::deque<Stored> cells_;  // a deque grows without copying what it holds
  bool sorted_ = true;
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

// Caps on what one workbook may make the reader do and keep. A small file can ask for
// gigabytes (a shared string used by millions of cells, a part that inflates a thousandfold):
// past either cap the workbook cannot be opened.
struct ReaderLimits {
  // Every byte a package inflates, read as it streams by: bounds the work.
  uint64_t maxInflatedBytes = 4ull << 30;
  // What the open workbook keeps: each stored cell, each text and its bytes, each sheet.
  uint64_t maxHeldBytes = 1ull << 30;
};

// .xlsx/.xlsm (a zip) and .xls (a compound file, read by the BIFF reader in its helper process)
// by content, else a .csv (comma-separated) or .txt (tab-separated) file by its name, as one
// sheet of texts. Only a regular file is read. A protected (encrypted or obfuscated) workbook
// cannot be opened; the password only serves files that need none. Throws
// WorkbookError(kCannotOpen).
Workbook openWorkbook(const std::filesystem::path& path, std::string_view password = {},
                      const ReaderLimits& limits = {});

// The readers behind openWorkbook, each reading the file openWorkbook checked and throwing
// WorkbookError on any fault.
Workbook readOoxmlWorkbook(const RegularFile& file, const ReaderLimits& limits);
Workbook readTextWorkbook(const RegularFile& file, char separator, const ReaderLimits& limits);

}  // namespace platform::excel
