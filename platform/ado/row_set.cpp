/*
 * Builds and reads a column-stored row set. The Builder appends one cell at a time per column and
 * counts rows with endRow; each column keeps a kind per cell, an 8-byte word per cell and an arena
 * of length-prefixed texts. finish hands the finished set out as read-only, and cell decodes a
 * kind and word back into a CellView that points into the arena without copying. The caller must
 * append exactly one cell to every column before each endRow, because cell indexes the kinds and
 * words vectors by row number.
 */
#include "platform/ado/row_set.h"

#include <bit>
#include <cctype>

namespace platform::ado {

Value CellView::toValue() const {
  switch (kind) {
    case ValueKind::Empty: return Value();
    case ValueKind::Null: return Value::null();
    case ValueKind::Boolean: return Value::boolean(integer != 0);
    case ValueKind::Integer: return Value::integer(integer);
    case ValueKind::Double: return Value::real(real);
    case ValueKind::Currency: return Value::currency(integer);
    case ValueKind::Date: return Value::date(real);
    case ValueKind::Text: return Value::text(std::string(text));
    case ValueKind::Bytes: return Value::bytes(std::string(text));
  }
  // Reached only for a kind outside the enumeration, which is read as null.
  return Value::null();
}

RowSet::Builder::Builder(std::vector<ColumnInfo> columns) : rowSet_(std::make_shared<RowSet>()) {
  // One ColumnData per column, sized before the column list is moved in, while the vector is still
  // valid.
  rowSet_->data_.resize(columns.size());
  rowSet_->columns_ = std::move(columns);
}

// A null still takes a word, so the words vector stays aligned with the kinds vector row by row.
void RowSet::Builder::appendNull(int32_t j) {
  auto& d = rowSet_->data_[static_cast<size_t>(j)];
  d.kinds.push_back(ValueKind::Null);
  d.words.push_back(0);
}

void RowSet::Builder::appendBoolean(int32_t j, bool b) {
  auto& d = rowSet_->data_[static_cast<size_t>(j)];
  d.kinds.push_back(ValueKind::Boolean);
  d.words.push_back(b ? 1 : 0);
}

void RowSet::Builder::appendInteger(int32_t j, int64_t i) {
  auto& d = rowSet_->data_[static_cast<size_t>(j)];
  d.kinds.push_back(ValueKind::Integer);
  d.words.push_back(static_cast<uint64_t>(i));
}

void RowSet::Builder::appendDouble(int32_t j, double v) {
  auto& d = rowSet_->data_[static_cast<size_t>(j)];
  d.kinds.push_back(ValueKind::Double);
  d.words.push_back(std::bit_cast<uint64_t>(v));
}

void RowSet::Builder::appendCurrency(int32_t j, int64_t scaled) {
  auto& d = rowSet_->data_[static_cast<size_t>(j)];
  d.kinds.push_back(ValueKind::Currency);
  d.words.push_back(static_cast<uint64_t>(scaled));
}

void RowSet::Builder::appendDate(int32_t j, double oleDate) {
  auto& d = rowSet_->data_[static_cast<size_t>(j)];
  d.kinds.push_back(ValueKind::Date);
  d.words.push_back(std::bit_cast<uint64_t>(oleDate));
}

namespace {
// The length comes first as a little-endian base-128 varint: 7 bits per byte, high bit set on all
// but the last. Example: 300 is written as bytes 0xAC, 0x02, then the 300 text bytes.
void appendArenaText(std::string& arena, std::string_view s) {
  uint64_t n = s.size();
  while (n >= 0x80) {
    arena.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  arena.push_back(static_cast<char>(n));
  arena.append(s);
}
}  // namespace

void RowSet::Builder::appendText(int32_t j, std::string_view s) {
  auto& d = rowSet_->data_[static_cast<size_t>(j)];
  d.kinds.push_back(ValueKind::Text);
  // The word holds the arena offset where the length prefix starts, not where the text starts.
  d.words.push_back(d.arena.size());
  appendArenaText(d.arena, s);
}

void RowSet::Builder::appendBytes(int32_t j, std::string_view s) {
  auto& d = rowSet_->data_[static_cast<size_t>(j)];
  d.kinds.push_back(ValueKind::Bytes);
  d.words.push_back(d.arena.size());
  appendArenaText(d.arena, s);
}

void RowSet::Builder::append(int32_t j, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Empty:
    // Empty is stored as Null, so a cell appended as Empty reads back as Null.
    case ValueKind::Null: appendNull(j); break;
    case ValueKind::Boolean: appendBoolean(j, v.asBoolean()); break;
    case ValueKind::Integer: appendInteger(j, v.asInteger()); break;
    case ValueKind::Double: appendDouble(j, v.asDouble()); break;
    case ValueKind::Currency: appendCurrency(j, v.asInteger()); break;
    case ValueKind::Date: appendDate(j, v.asDouble()); break;
    case ValueKind::Text: appendText(j, v.asText()); break;
    case ValueKind::Bytes: appendBytes(j, v.asText()); break;
  }
}

// Trims spare capacity so storageBytes reports what the set actually keeps.
std::shared_ptr<const RowSet> RowSet::Builder::finish() {
  for (auto& d : rowSet_->data_) {
    d.kinds.shrink_to_fit();
    d.words.shrink_to_fit();
    d.arena.shrink_to_fit();
  }
  // Moves the row set out: afterwards the builder holds nothing and must not be used again.
  return std::move(rowSet_);
}

// Same comparison as equalsIgnoreCase; with two names that differ only in case the lower ordinal
// wins.
int32_t RowSet::columnIndex(std::string_view name) const {
  for (size_t j = 0; j < columns_.size(); ++j) {
    const std::string& c = columns_[j].name;
    if (c.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < c.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(c[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return static_cast<int32_t>(j);
  }
  return -1;
}

// No bounds checks: row must lie in 0..recordCount()-1 and j in 0..columnCount()-1.
CellView RowSet::cell(int64_t row, int32_t j) const {
  const ColumnData& d = data_[static_cast<size_t>(j)];
  const size_t r = static_cast<size_t>(row);
  CellView c;
  c.kind = d.kinds[r];
  const uint64_t w = d.words[r];
  switch (c.kind) {
    case ValueKind::Boolean:
    case ValueKind::Integer:
    case ValueKind::Currency: c.integer = static_cast<int64_t>(w); break;
    case ValueKind::Double:
    case ValueKind::Date: c.real = std::bit_cast<double>(w); break;
    case ValueKind::Text:
    case ValueKind::Bytes: {
      size_t at = static_cast<size_t>(w);
      uint64_t n = 0;
      int shift = 0;
      // Decodes the varint written by appendArenaText; for the bytes 0xAC, 0x02 it computes 0x2C +
      // (2 << 7) = 300, and the text starts right after the last length byte.
      for (;;) {
        const auto b = static_cast<unsigned char>(d.arena[at++]);
        n |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (b < 0x80) break;
        shift += 7;
      }
      c.text = std::string_view(d.arena).substr(at, static_cast<size_t>(n));
      break;
    }
    // Null and Empty cells keep the default zero values and an empty text.
    default: break;
  }
  return c;
}

// Counts allocated capacity, not just the cells in use.
size_t RowSet::storageBytes() const {
  size_t n = 0;
  for (const auto& d : data_) n += d.kinds.capacity() + d.words.capacity() * sizeof(uint64_t) + d.arena.capacity();
  return n;
}

}  // namespace platform::ado
