#include "platform/excel/workbook.h"

#include "platform/excel/biff_process.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace platform::excel {

CellValue Worksheet::cell(int32_t row, int32_t column) const {
  auto at = std::lower_bound(cells_.begin(), cells_.end(), std::pair{row, column},
                             [](const Stored& s, const std::pair<int32_t, int32_t>& key) {
                               return std::pair{s.row, s.column} < key;
                             });
  if (at == cells_.end() || at->row != row || at->column != column) return {};
  return {at->kind, at->number, std::string_view(arena_).substr(at->textOffset, at->textLength)};
}

void Worksheet::add(int32_t row, int32_t column, CellKind kind, double number, std::string_view text) {
  const auto offset = static_cast<uint32_t>(arena_.size());
  arena_.append(text);
  cells_.push_back({row, column, kind, number, offset, static_cast<uint32_t>(text.size())});
}

void Worksheet::finish() {
  // A later cell of the same reference wins, as the file's last word on it.
  std::stable_sort(cells_.begin(), cells_.end(),
                   [](const Stored& a, const Stored& b) { return std::pair{a.row, a.column} < std::pair{b.row, b.column}; });
  std::vector<Stored> unique;
  unique.reserve(cells_.size());
  for (const Stored& s : cells_) {
    if (!unique.empty() && unique.back().row == s.row && unique.back().column == s.column) unique.back() = s;
    else unique.push_back(s);
  }
  cells_ = std::move(unique);
  range_ = {};
  if (cells_.empty()) return;
  range_.firstRow = cells_.front().row;
  range_.lastRow = cells_.back().row;
  range_.firstColumn = kMaxColumns;
  for (const Stored& s : cells_) {
    range_.firstColumn = std::min(range_.firstColumn, s.column);
    range_.lastColumn = std::max(range_.lastColumn, s.column);
  }
}

Workbook openWorkbook(const std::filesystem::path& path, std::string_view, const ReaderLimits& limits) {
  std::array<unsigned char, 4> magic{};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char*>(magic.data()), magic.size())) throw WorkbookError(kCannotOpen);
  }
  try {
    if (magic == std::array<unsigned char, 4>{'P', 'K', 3, 4}) return readOoxmlWorkbook(path, limits);
    // A compound file is a BIFF workbook, or an encrypted OOXML one, which the BIFF reader refuses.
    if (magic == std::array<unsigned char, 4>{0xD0, 0xCF, 0x11, 0xE0}) return readBiffWorkbookIsolated(path, limits);
  } catch (const std::exception&) {
  }
  throw WorkbookError(kCannotOpen);
}

}  // namespace platform::excel
