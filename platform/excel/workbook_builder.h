// What a reader hands over as it reads a workbook, in file order: texts first referred to by
// index, then each sheet and its cells. The builder keeps them as a Workbook and charges what
// it keeps against the held-bytes budget; the .xls helper's writer sends them to the host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/excel/workbook.h"

namespace platform::excel {

class WorkbookSink {
 public:
  virtual ~WorkbookSink() = default;
  // The index the cells refer to the text by: 0, 1, 2, ... in the order added.
  virtual uint32_t addText(std::string_view text) = 0;
  virtual void addChartSheet(std::string_view name) = 0;
  // The cells that follow belong to this worksheet.
  virtual void beginWorksheet(std::string_view name) = 0;
  // Rows and columns count from 1 and lie within kMaxRows and kMaxColumns.
  // A cell without a value (a formatted blank): it only widens the used range.
  virtual void addEmpty(int32_t row, int32_t column) = 0;
  // Number, Date or Boolean.
  virtual void addNumber(int32_t row, int32_t column, CellKind kind, double number) = 0;
  // Text or Error, by a text's index.
  virtual void addText(int32_t row, int32_t column, CellKind kind, uint32_t text) = 0;
};

class WorkbookBuilder : public WorkbookSink {
 public:
  explicit WorkbookBuilder(uint64_t maxHeldBytes);

  uint32_t addText(std::string_view text) override;
  void addChartSheet(std::string_view name) override;
  void beginWorksheet(std::string_view name) override;
  void addEmpty(int32_t row, int32_t column) override;
  void addNumber(int32_t row, int32_t column, CellKind kind, double number) override;
  void addText(int32_t row, int32_t column, CellKind kind, uint32_t text) override;

  // Throws WorkbookError when `bytes` more could not be kept: a reader gathering a long text
  // asks before it grows it.
  void reserve(uint64_t bytes) const;
  // What a reader keeps beside the workbook while it reads (tables it reads by) counts too.
  void charge(uint64_t bytes);
  Workbook finish();

 private:
  Worksheet& current();
  void add(int32_t row, int32_t column, CellKind kind, Worksheet::Stored cell);
  static void checkCell(int32_t row, int32_t column);

  uint64_t remaining_;
  std::shared_ptr<TextStore> texts_ = std::make_shared<TextStore>();
  std::vector<Workbook::Sheet> sheets_;
  std::shared_ptr<Worksheet> current_;
};

}  // namespace platform::excel
