/*
 * Turns a cell's value into text by its kind: numbers, Booleans and dates through the platform's
 * text formats, text as it stands, and an empty cell into "".
 */
#include "platform/excel/cell_text.h"

#include "platform/text/format_settings.h"

namespace platform::excel {

std::string cellText(const CellValue& cell) {
  switch (cell.kind) {
    case CellKind::Empty: return {};
    case CellKind::Number: return text::formatFloat(cell.number);
    case CellKind::Boolean: return text::formatBool(cell.number != 0);
    case CellKind::Text: return std::string(cell.text);
    case CellKind::Date:
      try {
        return text::formatVariantDate(cell.number);
      } catch (const text::ConversionError& e) {
        // A failed date conversion is rethrown as CellTextError, so callers catch a single
        // exception type for every cell that has no text.
        throw CellTextError(e.what());
      }
    case CellKind::Error: break;
  }
  throw CellTextError("Could not convert variant of type (Error) into type (String)");
}

}  // namespace platform::excel
