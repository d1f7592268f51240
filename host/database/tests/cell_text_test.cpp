/*
 * Checks that date cells are written as the system date formatter writes them. The dates cover
 * fractions of a day, negative values, moments near midnight and a parsed date-time, and one value
 * too large to convert must throw. A second check changes the system format settings and shows
 * that the output follows them.
 */
#include "host/database/cell_text.h"

#include <gtest/gtest.h>

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/ado/ole_date.h"
#include "platform/text/format_settings.h"

namespace halvane {
namespace {

using platform::ado::CellView;
using platform::ado::ValueKind;

// Builds a date cell with default column info, so only the value decides the text.
std::string dateText(double oleDate) {
  CellView c;
  c.kind = ValueKind::Date;
  c.real = oleDate;
  return CellToText(c, platform::ado::ColumnInfo{});
}

TEST(CellText, DatesMatchTheSystemFormatter) {
  // Includes two milliseconds as a fraction of a day and values a hair past a second boundary, to
  // test rounding.
  const double dates[] = {0.0, 0.5, 1.0, -1.25, 45418.0, 45418.25, 45418.999988, 2.0 / 86400000.0, 45418.5 + 1e-9,
                          *platform::ado::parseIsoDateTime("2024-05-06 08:09:10.500"), 2958465.0};
  for (double d : dates) EXPECT_EQ(dateText(d), platform::text::formatVariantDate(d)) << d;
  // A value this large is outside the range the converter accepts, so it throws.
  EXPECT_THROW(dateText(1e9), platform::ado::DbError);

  // The saved formats are restored afterwards, so tests that run later see the system settings.
  const platform::text::FormatSettings saved = platform::text::systemFormats();
  platform::text::setSystemFormats({'.', "yyyy-m-d", "h:nn:ss"});
  // 45418.25 is a quarter day past midnight, so the time is 6:00:00, and the set pattern drops
  // leading zeros from month and day.
  EXPECT_EQ(dateText(45418.25), "2024-5-6 6:00:00");
  platform::text::setSystemFormats(saved);
}

}  // namespace
}  // namespace halvane
