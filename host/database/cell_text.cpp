/*
 * Turns one result-set cell into text according to its value kind, appending to a caller's string
 * so that a large result can grow in one buffer. AppendCellText does the work and CellToText wraps
 * it with a fresh string. Dates take a direct path when the system's short date and long time
 * patterns are the defaults, and otherwise go through the general variant formatter, whose
 * conversion errors are rethrown as DbError. Bytes leave the switch and throw.
 */
#include "host/database/cell_text.h"

#include <charconv>

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/text/format_settings.h"

namespace halvane {
namespace {

using platform::ado::ValueKind;
namespace text = platform::text;

// Writes value in decimal, left-padded with zeros up to width: 7 with width 2 gives "07", while
// 2024 with width 2 is written in full as "2024".
void appendDigits(std::string& out, int32_t value, int width) {
  char buf[12];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  for (auto n = end - buf; n < width; ++n) out.push_back('0');
  out.append(buf, end);
}

// A date in the default formats, written directly: the general formatter reads its patterns
// anew for every value, which dominates writing a large result. Same rules: only the time
// for a date of 1899-12-30, only the date at exactly midnight.
void appendDefaultFormatDate(std::string& out, double oleDate) {
  const text::DateTimeParts p = text::decodeOleDate(oleDate);
  // Day zero of the OLE date scale, so a value holding only a time writes no date part.
  const bool dateZero = p.year == 1899 && p.month == 12 && p.day == 30;
  // Milliseconds decide whether a time is written but are never printed: 12:00:00.500 writes
  // "12:00:00".
  const bool hasTime = p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0;
  if (!dateZero) {
    appendDigits(out, p.year, 4);
    out.push_back('-');
    appendDigits(out, p.month, 2);
    out.push_back('-');
    appendDigits(out, p.day, 2);
    if (!hasTime) return;
    out.push_back(' ');
  }
  appendDigits(out, p.hour, 2);
  out.push_back(':');
  appendDigits(out, p.minute, 2);
  out.push_back(':');
  appendDigits(out, p.second, 2);
}

// The direct path is taken only when both patterns match these texts exactly; any other setting
// goes through formatVariantDate.
bool usesDefaultDateFormats(const text::FormatSettings& f) {
  return f.shortDateFormat == "yyyy-mm-dd" && f.longTimeFormat == "hh:nn:ss";
}

}  // namespace

void AppendCellText(std::string& out, const platform::ado::CellView& cell, const platform::ado::ColumnInfo& column) {
  switch (cell.kind) {
    case ValueKind::Empty:
    case ValueKind::Null: return;
    case ValueKind::Boolean: out += text::formatBool(cell.integer != 0); return;
    case ValueKind::Integer: {
      char buf[24];
      out.append(buf, std::to_chars(buf, buf + sizeof buf, cell.integer).ptr);
      return;
    }
    case ValueKind::Double:
      // A single-precision column's value is a float widened to double, digits and all.
      if (column.adoType == platform::ado::adSingle)
        out += text::formatFloat(static_cast<double>(static_cast<float>(cell.real)));
      else
        out += text::formatFloat(cell.real);
      return;
    // Currency arrives as an integer scaled by 10000, so 12345 is written as 1.2345.
    case ValueKind::Currency: out += text::formatFloat(static_cast<double>(cell.integer) / 10000.0); return;
    case ValueKind::Date:
      try {
        const text::FormatSettings& formats = text::systemFormats();
        if (usesDefaultDateFormats(formats)) appendDefaultFormatDate(out, cell.real);
        else out += text::formatVariantDate(cell.real, formats);
      } catch (const text::ConversionError& e) {
        throw platform::ado::DbError(e.what());
      }
      return;
    case ValueKind::Text: out.append(cell.text); return;
    case ValueKind::Bytes: break;
  }
  // Reached by Bytes, which breaks out of the switch instead of returning.
  throw platform::ado::DbError("Could not convert variant of type (Array Byte) into type (String)");
}

std::string CellToText(const platform::ado::CellView& cell, const platform::ado::ColumnInfo& column) {
  std::string out;
  AppendCellText(out, cell, column);
  return out;
}

}  // namespace halvane
