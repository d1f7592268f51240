// Date-times as automation dates: days since 1899-12-30 with the time as the fraction.
// Conversions to and from civil time and the ISO texts the database stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/format_settings.h"

namespace platform::ado {

using CivilDateTime = platform::text::DateTimeParts;

// Both throw platform::text::ConversionError outside the years 100 to 9999.
double oleDateFromCivil(const CivilDateTime& c);
CivilDateTime civilFromOleDate(double oleDate);

// "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.zzz]]" (a blank or T between), or a time "hh:nn[:ss[.zzz]]".
std::optional<double> parseIsoDateTime(std::string_view text);
// "yyyy-mm-dd hh:nn:ss", the form dates are bound to SQLite in.
std::string formatIsoDateTime(double oleDate);

double oleDateNowLocal();

}  // namespace platform::ado
