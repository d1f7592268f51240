/*
 * Keeps a read workbook in memory. TextStore packs texts into blocks that never move. A
 * Worksheet's cells sit in a deque that WorkbookBuilder appends to and that finish() sorts and
 * de-duplicates into row-major order, and cell() finds a reference by binary search over that
 * order. openWorkbook picks a reader by the file's first four bytes, falls back to the extension
 * for text files, and turns every exception into the one kCannotOpen error.
 */
#include "platform/excel/workbook.h"

#include "platform/excel/biff_process.h"
#include "platform/excel/regular_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace platform::excel {
namespace {

// Texts up to a quarter of this (256 KiB) share 1 MiB blocks; a longer text gets a block of its
// own.
constexpr size_t kTextBlock = 1 << 20;

// Row-major order, the order in which cells_ is kept and searched.
bool before(const Worksheet::Stored& a, const Worksheet::Stored& b) {
  return a.row < b.row || (a.row == b.row && a.column < b.column);
}

}  // namespace

uint32_t TextStore::add(std::string_view text) {
  char* at = nullptr;
  if (text.size() > kTextBlock / 4) {
    // A long text gets a block of its own, leaving the current block's room for short ones.
    at = blocks_.emplace_back(std::make_unique<char[]>(text.size())).get();
  } else {
    // A short text that does not fit starts a fresh block, and the rest of the old block is left
    // unused. blockFree_ starts at 0, so the first non-empty text opens the first block.
    if (text.size() > blockFree_) {
      blockEnd_ = blocks_.emplace_back(std::make_unique<char[]>(kTextBlock)).get() + kTextBlock;
      blockFree_ = kTextBlock;
    }
    // A block fills from the front: its free part is its last blockFree_ bytes.
    at = blockEnd_ - blockFree_;
    blockFree_ -= text.size();
  }
  // An empty text may point at null or at a block's end, so nothing is copied for it.
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  texts_.emplace_back(at, text.size());
  // A text's index is its position in texts_, counting from 0.
  return static_cast<uint32_t>(texts_.size() - 1);
}

CellValue Worksheet::cell(int32_t row, int32_t column) const {
  Stored key{};
  key.row = row;
  // Squeezes the column into the 16-bit field. If clamping changed it, no stored cell can have
  // that column, so the cell is Empty.
  key.column = static_cast<uint16_t>(std::clamp(column, 0, 0xFFFF));
  if (column != key.column) return {};
  auto at = std::lower_bound(cells_.begin(), cells_.end(), key, before);
  if (at == cells_.end() || at->row != row || at->column != column) return {};
  if (at->kind == CellKind::Text || at->kind == CellKind::Error) return {at->kind, 0, texts_->at(at->text)};
  return {at->kind, at->number, {}};
}

void UsedRange::widen(int32_t row, int32_t column) {
  // An empty range takes the first cell as all four of its bounds.
  if (empty()) {
    *this = {row, column, row, column};
    return;
  }
  firstRow = std::min(firstRow, row);
  lastRow = std::max(lastRow, row);
  firstColumn = std::min(firstColumn, column);
  lastColumn = std::max(lastColumn, column);
}

void Worksheet::finish() {
  if (sorted_) return;
  // A later cell of the same reference wins, as the file's last word on it.
  std::stable_sort(cells_.begin(), cells_.end(), before);
  size_t kept = 0;
  for (size_t i = 0; i < cells_.size(); ++i) {
    // In sorted order, a cell that does not come strictly after the last kept cell has the same
    // reference, so it overwrites that cell. For example, (2,3)=a followed by (2,3)=b keeps b.
    if (kept > 0 && !before(cells_[kept - 1], cells_[i])) cells_[kept - 1] = cells_[i];
    else cells_[kept++] = cells_[i];
  }
  cells_.resize(kept);
  sorted_ = true;
}

Workbook openWorkbook(const std::filesystem::path& path, std::string_view, const ReaderLimits& limits) {
  std::string extension = path.extension().string();
  // Lowercases the extension so that ".CSV" matches as well.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  try {
    const RegularFile file(path);
    std::array<unsigned char, 4> magic{};
    // A file shorter than four bytes leaves zeros, which match neither signature.
    file.readAt(0, reinterpret_cast<char*>(magic.data()), magic.size());
    if (magic == std::array<unsigned char, 4>{'P', 'K', 3, 4}) return readOoxmlWorkbook(file, limits);
    // A compound file is a BIFF workbook, or an encrypted OOXML one, which the BIFF reader refuses.
    if (magic == std::array<unsigned char, 4>{0xD0, 0xCF, 0x11, 0xE0}) return readBiffWorkbookIsolated(file, limits);
    if (extension == ".csv") return readTextWorkbook(file, ',', limits);
    if (extension == ".txt") return readTextWorkbook(file, '\t', limits);
  } catch (const std::exception&) {
  }
  throw WorkbookError(kCannotOpen);
}

}  // namespace platform::excel
