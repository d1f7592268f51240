/*
 * Gathers what a reader sends into a Workbook and charges each kept text, sheet and cell against
 * one byte budget, failing with kCannotOpen once a charge exceeds what is left. Cells go to the
 * worksheet begun last. Beginning another sheet, or finishing, first sorts the previous worksheet.
 * All worksheets share one TextStore, and each cell refers to a text by its index there.
 */
#include "platform/excel/workbook_builder.h"

namespace platform::excel {
namespace {

[[noreturn]] void fail() { throw WorkbookError(kCannotOpen); }

// What a text costs beside its bytes: its place in the store.
constexpr uint64_t kTextOverhead = sizeof(std::string_view);
// A sheet's name and the sheet itself.
constexpr uint64_t kSheetOverhead = 256;

}  // namespace

WorkbookBuilder::WorkbookBuilder(uint64_t maxHeldBytes) : remaining_(maxHeldBytes) {}

void WorkbookBuilder::charge(uint64_t bytes) {
  // With 100 bytes left, charging 100 leaves 0, and the next charge of even one byte fails.
  if (bytes > remaining_) fail();
  remaining_ -= bytes;
}

// Checks without spending anything, so a reader can give up before it allocates.
void WorkbookBuilder::reserve(uint64_t bytes) const {
  if (bytes > remaining_) fail();
}

void WorkbookBuilder::checkCell(int32_t row, int32_t column) {
  if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) fail();
}

Worksheet& WorkbookBuilder::current() {
  // A cell that comes before any worksheet, or after a chart sheet, has no sheet to go to.
  if (!current_) fail();
  return *current_;
}

uint32_t WorkbookBuilder::addText(std::string_view text) {
  // Charges first, so a text past the budget is never stored.
  charge(text.size() + kTextOverhead);
  return texts_->add(text);
}

void WorkbookBuilder::addChartSheet(std::string_view name) {
  charge(name.size() + kSheetOverhead);
  // Sorts the sheet being left, since no more cells will reach it.
  if (current_) current_->finish();
  current_.reset();
  sheets_.push_back({std::string(name), nullptr});
}

void WorkbookBuilder::beginWorksheet(std::string_view name) {
  charge(name.size() + kSheetOverhead);
  if (current_) current_->finish();
  current_ = std::make_shared<Worksheet>(texts_);
  sheets_.push_back({std::string(name), current_});
}

void WorkbookBuilder::addEmpty(int32_t row, int32_t column) {
  checkCell(row, column);
  current().range_.widen(row, column);
}

void WorkbookBuilder::addNumber(int32_t row, int32_t column, CellKind kind, double number) {
  // Only value kinds are accepted here; Text and Error go through addText.
  if (kind != CellKind::Number && kind != CellKind::Date && kind != CellKind::Boolean) fail();
  Worksheet::Stored cell{};
  cell.number = number;
  add(row, column, kind, cell);
}

void WorkbookBuilder::addText(int32_t row, int32_t column, CellKind kind, uint32_t text) {
  // The index must name a text that has already been added.
  if ((kind != CellKind::Text && kind != CellKind::Error) || text >= texts_->size()) fail();
  Worksheet::Stored cell{};
  cell.text = text;
  add(row, column, kind, cell);
}

void WorkbookBuilder::add(int32_t row, int32_t column, CellKind kind, Worksheet::Stored cell) {
  checkCell(row, column);
  Worksheet& sheet = current();
  // Charges before the push, so a cell past the budget is never stored.
  charge(sizeof(Worksheet::Stored));
  cell.row = row;
  cell.column = static_cast<uint16_t>(column);
  cell.kind = kind;
  // Any cell that is not strictly after the last one, whether out of order or a repeat, marks the
  // sheet for sorting in finish().
  if (!sheet.cells_.empty() && !(sheet.cells_.back().row < row ||
                                 (sheet.cells_.back().row == row && sheet.cells_.back().column < column)))
    sheet.sorted_ = false;
  sheet.cells_.push_back(cell);
  sheet.range_.widen(row, column);
}

Workbook WorkbookBuilder::finish() {
  if (current_) current_->finish();
  current_.reset();
  return Workbook(std::move(sheets_));
}

}  // namespace platform::excel
