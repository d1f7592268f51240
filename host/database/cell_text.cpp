#include "host/database/cell_text.h"

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/text/format_settings.h"

namespace halvane {

using platform::ado::ValueKind;

std::string CellToText(const platform::ado::CellView& cell, const platform::ado::ColumnInfo& column) {
  namespace text = platform::text;
  switch (cell.kind) {
    case ValueKind::Empty:
    case ValueKind::Null: return {};
    case ValueKind::Boolean: return text::formatBool(cell.integer != 0);
    case ValueKind::Integer: return text::formatInteger(cell.integer);
    case ValueKind::Double:
      // A single-precision column's value is a float widened to double, digits and all.
      if (column.adoType == platform::ado::adSingle)
        return text::formatFloat(static_cast<double>(static_cast<float>(cell.real)));
      return text::formatFloat(cell.real);
    case ValueKind::Currency: return text::formatFloat(static_cast<double>(cell.integer) / 10000.0);
    case ValueKind::Date:
      try {
        return text::formatVariantDate(cell.real);
      } catch (const text::ConversionError& e) {
        throw platform::ado::DbError(e.what());
      }
    case ValueKind::Text: return std::string(cell.text);
    case ValueKind::Bytes: break;
  }
  throw platform::ado::DbError("Could not convert variant of type (Array Byte) into type (String)");
}

}  // namespace halvane
