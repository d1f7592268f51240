// A database value: what a parameter carries and what one cell of a row set holds.
// Compact and thread-neutral; conversion to the automation VARIANT happens at the page boundary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::ado {

enum class ValueKind : uint8_t {
  Empty,
  Null,
  Boolean,
  Integer,   // any integer width; the column's type says which
  Double,
  Currency,  // scaled by 10,000
  Date,      // automation date (days since 1899-12-30)
  Text,      // UTF-8
  Bytes,
};

class Value {
 public:
  Value() = default;  // Empty
  static Value null() { return Value(ValueKind::Null); }
  static Value boolean(bool b) { return Value(ValueKind::Boolean, b ? 1 : 0); }
  static Value integer(int64_t i) { return Value(ValueKind::Integer, i); }
  static Value real(double d);
  static Value currency(int64_t scaledBy10000) { return Value(ValueKind::Currency, scaledBy10000); }
  static Value date(double oleDate);
  static Value text(std::string s);
  static Value bytes(std::string s);

  ValueKind kind() const { return kind_; }
  bool isNull() const { return kind_ == ValueKind::Null; }
  bool isEmpty() const { return kind_ == ValueKind::Empty; }
  bool isNullOrEmpty() const { return isNull() || isEmpty(); }

  bool asBoolean() const { return integer_ != 0; }
  int64_t asInteger() const { return integer_; }
  double asDouble() const { return real_; }  // Double and Date
  const std::string& asText() const { return text_; }  // Text and Bytes

  bool operator==(const Value& other) const = default;

 private:
  explicit Value(ValueKind k, int64_t i = 0) : kind_(k), integer_(i) {}
  ValueKind kind_ = ValueKind::Empty;
  int64_t integer_ = 0;
  double real_ = 0;
  std::string text_;
};

}  // namespace platform::ado
