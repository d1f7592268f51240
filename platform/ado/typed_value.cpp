/*
 * Converts a parameter given as text into a Value of the kind its declared field type calls for.
 * kindOf sorts field type codes into date, boolean, integer and number groups. valueOfDeclaredType
 * then runs the matching parser and throws DbError through notA when the text does not parse. A
 * date is tried in the system formats first, then with the short date format rewritten for each of
 * three separators, and last in the ISO form.
 */
#include "platform/ado/typed_value.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <string>

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/ado/ole_date.h"
#include "platform/ado/param_parser.h"
#include "platform/text/format_settings.h"

namespace platform::ado {
namespace {

namespace text = platform::text;

enum class Kind { Other, Date, Boolean, Integer, Number };

Kind kindOf(uint8_t fieldType) {
  // Codes past the FieldType enumeration are treated as Other, so they are never cast to an
  // out-of-range enum value.
  if (fieldType >= kFieldTypeCount) return Kind::Other;
  switch (static_cast<FieldType>(fieldType)) {
    case FieldType::ftDate:
    case FieldType::ftTime:
    case FieldType::ftDateTime:
    case FieldType::ftTimeStamp: return Kind::Date;
    case FieldType::ftBoolean: return Kind::Boolean;
    case FieldType::ftSmallint:
    case FieldType::ftInteger:
    case FieldType::ftWord:
    case FieldType::ftAutoInc:
    case FieldType::ftLargeint: return Kind::Integer;
    case FieldType::ftFloat:
    case FieldType::ftCurrency:
    case FieldType::ftBCD:
    case FieldType::ftFMTBcd: return Kind::Number;
    default: return Kind::Other;
  }
}

// Strips only spaces and tabs, so other whitespace stays in the text.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

[[noreturn]] void notA(const char* what, std::string_view value, std::string_view field) {
  throw DbError("The value '" + std::string(value) + "' given for field '" + std::string(field) + "' is not " + what +
                ".");
}

// The short date format with its separator replaced, the field order kept.
std::string withSeparator(const std::string& format, char separator) {
  std::string out = format;
  for (char& c : out) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Every character other than Y, M or D (in either case) becomes the separator, so "dd/MM/yyyy"
    // with '-' gives "dd-MM-yyyy".
    if (u != 'Y' && u != 'M' && u != 'D') c = separator;
  }
  return out;
}

}  // namespace

std::optional<double> parseDateText(std::string_view value) {
  const text::FormatSettings& system = text::systemFormats();
  if (auto d = text::parseDateTime(value, system)) return d;
  for (const char separator : {'-', '/', '.'}) {
    text::FormatSettings formats = system;
    formats.shortDateFormat = withSeparator(system.shortDateFormat, separator);
    // Skipped when the format already uses this separator, because that same parse has just failed
    // above.
    if (formats.shortDateFormat == system.shortDateFormat) continue;
    if (auto d = text::parseDateTime(value, formats)) return d;
  }
  // Only the ISO parse gets trimmed text; the system-format parses above get the text exactly as
  // given.
  return parseIsoDateTime(trimmed(value));
}

Value valueOfDeclaredType(const Value& value, uint8_t fieldType, std::string_view field) {
  if (value.kind() != ValueKind::Text) return value;
  const Kind kind = kindOf(fieldType);
  const std::string& given = value.asText();
  switch (kind) {
    case Kind::Other: return value;
    case Kind::Date: {
      if (auto d = parseDateText(given)) return Value::date(*d);
      notA("a date", given, field);
    }
    case Kind::Boolean: {
      const std::string_view t = trimmed(given);
      if (equalsIgnoreCase(t, "true")) return Value::boolean(true);
      if (equalsIgnoreCase(t, "false")) return Value::boolean(false);
      // Numeric text also counts as a boolean: "0" gives false, and "2.5" or "-1" give true.
      if (auto n = text::parseFloat(t)) return Value::boolean(*n != 0);
      notA("a boolean", given, field);
    }
    case Kind::Integer:
    case Kind::Number: {
      const std::string_view t = trimmed(given);
      int64_t whole = 0;
      // from_chars rejects a leading '+', so it is skipped here; " +42 " trims to "+42" and parses
      // as exactly 42 without passing through a double.
      const auto [end, ec] = std::from_chars(t.data() + (t.starts_with('+') ? 1 : 0), t.data() + t.size(), whole);
      // An integer is returned directly only when the whole trimmed text parsed, so "42.0" or
      // "1e3" fall through to parseFloat.
      if (kind == Kind::Integer && !t.empty() && ec == std::errc() && end == t.data() + t.size())
        return Value::integer(whole);
      const auto n = text::parseFloat(given);
      if (!n || !std::isfinite(*n)) notA("a number", given, field);
      // A whole value below 9.2e18 in magnitude fits int64_t, so "1e3" becomes the integer 1000,
      // while "1.5" or "1e19" are returned as a real even for an integer field.
      if (kind == Kind::Integer && std::trunc(*n) == *n && std::fabs(*n) < 9.2e18)
        return Value::integer(static_cast<int64_t>(*n));
      return Value::real(*n);
    }
  }
  return value;
}

}  // namespace platform::ado
