/*
 * Builds the kinds whose payload is not an integer: Double and Date share the real field, and Text
 * and Bytes share the string field.
 */
#include "platform/ado/value.h"

#include <utility>

namespace platform::ado {

Value Value::real(double d) {
  Value v(ValueKind::Double);
  v.real_ = d;
  return v;
}

Value Value::date(double oleDate) {
  Value v(ValueKind::Date);
  v.real_ = oleDate;
  return v;
}

Value Value::text(std::string s) {
  Value v(ValueKind::Text);
  v.text_ = std::move(s);
  return v;
}

Value Value::bytes(std::string s) {
  Value v(ValueKind::Bytes);
  v.text_ = std::move(s);
  return v;
}

}  // namespace platform::ado
