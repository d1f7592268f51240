// The .xls reader runs in a helper process of its own: whatever a file does to it, the host
// only sees a workbook or "cannot open". The helper streams what it reads on its standard
// output as small records (the texts once, then the sheets and their cells); the host builds
// the workbook from them within its own limits.
#pragma once

#include <cstdio>
#include <filesystem>

#include "platform/excel/regular_file.h"
#include "platform/excel/workbook.h"
#include "platform/excel/workbook_builder.h"

namespace platform::excel {

// The helper program: HALVANE_XLS_READER when set, else "halvane-xls-reader" beside the
// running program.
std::filesystem::path biffHelperPath();

// Runs the helper on the file (its standard input) and builds what it writes, within the
// limits and a time-out.
Workbook readBiffWorkbookIsolated(const RegularFile& file, const ReaderLimits& limits);

// The helper's side: writes what it is handed to `out` as it comes. Empty cells only widen
// a sheet's range, so they go out as its two corners when the sheet ends (see finish()).
class WorkbookWireWriter : public WorkbookSink {
 public:
  explicit WorkbookWireWriter(std::FILE* out) : out_(out) {}
  uint32_t addText(std::string_view text) override;
  void addChartSheet(std::string_view name) override;
  void beginWorksheet(std::string_view name) override;
  void addEmpty(int32_t row, int32_t column) override;
  void addNumber(int32_t row, int32_t column, CellKind kind, double number) override;
  void addText(int32_t row, int32_t column, CellKind kind, uint32_t text) override;
  // Writes what is pending; false when the output failed.
  bool finish();

 private:
  void put(const void* bytes, size_t size);
  void putText(char tag, std::string_view text);
  void putCell(char tag, int32_t row, int32_t column);
  void flushEmpties();

  std::FILE* out_;
  uint32_t texts_ = 0;
  UsedRange empties_;
};

}  // namespace platform::excel
