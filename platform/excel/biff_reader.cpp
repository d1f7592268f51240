// .xls (BIFF) through libfreexl. It gives dates as ISO texts; they become automation dates
// again so both formats read alike. Its dimensions count from A1.
#include <freexl.h>

#include <charconv>
#include <memory>
#include <optional>

#include "platform/excel/workbook.h"
#include "platform/text/format_settings.h"

namespace platform::excel {
namespace {

[[noreturn]] void fail() { throw WorkbookError(kCannotOpen); }

struct FreexlHandle {
  const void* handle = nullptr;
  ~FreexlHandle() {
    if (handle) freexl_close(handle);
  }
};

std::optional<int32_t> field(std::string_view s, size_t at, size_t len) {
  if (s.size() < at + len) return std::nullopt;
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data() + at, s.data() + at + len, v);
  if (ec != std::errc() || end != s.data() + at + len) return std::nullopt;
  return v;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS".
std::optional<double> isoToOleDate(std::string_view s, bool hasDate, bool hasTime) {
  text::DateTimeParts p;
  size_t at = 0;
  if (hasDate) {
    auto y = field(s, 0, 4), m = field(s, 5, 2), d = field(s, 8, 2);
    if (!y || !m || !d) return std::nullopt;
    p.year = *y, p.month = *m, p.day = *d;
    at = 11;
  }
  if (hasTime) {
    auto h = field(s, at, 2), m = field(s, at + 3, 2), sec = field(s, at + 6, 2);
    if (!h || !m || !sec) return std::nullopt;
    p.hour = *h, p.minute = *m, p.second = *sec;
  }
  return text::encodeOleDate(p);
}

void addCell(Worksheet& sheet, int32_t row, int32_t column, const FreeXL_CellValue& v) {
  switch (v.type) {
    case FREEXL_CELL_NULL: return;
    case FREEXL_CELL_INT: sheet.add(row, column, CellKind::Number, v.value.int_value); return;
    case FREEXL_CELL_DOUBLE: sheet.add(row, column, CellKind::Number, v.value.double_value); return;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      sheet.add(row, column, CellKind::Text, 0, v.value.text_value ? v.value.text_value : "");
      return;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME: {
      const std::string_view s = v.value.text_value ? v.value.text_value : "";
      const bool hasDate = v.type != FREEXL_CELL_TIME, hasTime = v.type != FREEXL_CELL_DATE;
      if (auto date = isoToOleDate(s, hasDate, hasTime)) sheet.add(row, column, CellKind::Date, *date);
      else sheet.add(row, column, CellKind::Text, 0, s);
      return;
    }
    default: fail();
  }
}

}  // namespace

Workbook readBiffWorkbook(const std::filesystem::path& path, const ReaderLimits& limits) {
  FreexlHandle xls;
  if (freexl_open(path.c_str(), &xls.handle) != FREEXL_OK) fail();
  unsigned int info = 0;
  if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &info) != FREEXL_OK || info != FREEXL_BIFF_PLAIN) fail();
  unsigned int count = 0;
  if (freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) fail();
  uint64_t budget = limits.maxCells;
  std::vector<Workbook::Sheet> sheets;
  for (unsigned int i = 0; i < count && i < 0xFFFF; ++i) {
    const auto index = static_cast<unsigned short>(i);
    const char* name = nullptr;
    if (freexl_get_worksheet_name(xls.handle, index, &name) != FREEXL_OK || !name) fail();
    if (freexl_select_active_worksheet(xls.handle, index) != FREEXL_OK) fail();
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(xls.handle, &rows, &columns) != FREEXL_OK) fail();
    if (rows > static_cast<unsigned int>(kMaxRows) || columns > kMaxColumns) fail();
    auto sheet = std::make_shared<Worksheet>();
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < columns; ++c) {
        FreeXL_CellValue value{};
        if (freexl_get_cell_value(xls.handle, r, c, &value) != FREEXL_OK) fail();
        if (value.type == FREEXL_CELL_NULL) continue;
        if (budget == 0) fail();
        --budget;
        addCell(*sheet, static_cast<int32_t>(r) + 1, c + 1, value);
      }
    }
    sheet->finish();
    sheets.push_back({name, std::move(sheet)});
  }
  return Workbook(std::move(sheets));
}

}  // namespace platform::excel
