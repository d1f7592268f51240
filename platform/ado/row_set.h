// A statement's result, fully materialised: column descriptions and every row, read-only.
// Stored column by column (a kind byte and one 8-byte word per cell, texts in one arena per column).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/value.h"

namespace platform::ado {

struct ColumnInfo {
  std::string name;
  int32_t adoType = 0;
  int32_t definedSize = 0;
  int32_t precision = 0;
  int32_t scale = 0;
  bool isAutoIncrement = false;
};

// One cell seen in place: no copy of its text.
struct CellView {
  ValueKind kind = ValueKind::Null;
  int64_t integer = 0;  // Boolean, Integer, Currency
  double real = 0;      // Double, Date
  std::string_view text;  // Text, Bytes

  bool isNull() const { return kind == ValueKind::Null || kind == ValueKind::Empty; }
  Value toValue() const;
};

class RowSet {
 public:
  // Fills a row set row by row, one cell per column in order.
  class Builder {
   public:
    explicit Builder(std::vector<ColumnInfo> columns);
    ColumnInfo& column(int32_t j) { return rowSet_->columns_[static_cast<size_t>(j)]; }
    int32_t columnCount() const { return static_cast<int32_t>(rowSet_->columns_.size()); }
    int64_t rowCount() const { return rowSet_->rowCount_; }

    void appendNull(int32_t j);
    void appendBoolean(int32_t j, bool b);
    void appendInteger(int32_t j, int64_t i);
    void appendDouble(int32_t j, double d);
    void appendCurrency(int32_t j, int64_t scaled);
    void appendDate(int32_t j, double oleDate);
    void appendText(int32_t j, std::string_view s);
    void appendBytes(int32_t j, std::string_view s);
    void append(int32_t j, const Value& v);
    void endRow() { ++rowSet_->rowCount_; }

    std::shared_ptr<const RowSet> finish();

   private:
    std::shared_ptr<RowSet> rowSet_;
  };

  int32_t columnCount() const { return static_cast<int32_t>(columns_.size()); }
  int64_t recordCount() const { return rowCount_; }
  const ColumnInfo& column(int32_t j) const { return columns_[static_cast<size_t>(j)]; }
  // Case-insensitive, the first match; -1 when there is none.
  int32_t columnIndex(std::string_view name) const;

  CellView cell(int64_t row, int32_t j) const;
  Value value(int64_t row, int32_t j) const { return cell(row, j).toValue(); }

  // Bytes of text and raw bytes held by column j (with their length prefixes).
  size_t textBytes(int32_t j) const { return data_[static_cast<size_t>(j)].arena.size(); }
  // Bytes held by the cells, for memory accounting.
  size_t storageBytes() const;

 private:
  struct ColumnData {
    std::vector<ValueKind> kinds;
    std::vector<uint64_t> words;  // integer, double bits, or the arena offset of a text
    std::string arena;            // texts, each prefixed by its length as a varint
  };
  std::vector<ColumnInfo> columns_;
  std::vector<ColumnData> data_;
  int64_t rowCount_ = 0;
};

using RowSetPtr = std::shared_ptr<const RowSet>;

}  // namespace platform::ado
