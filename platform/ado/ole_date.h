// Date-times as automation dates: days since 1899-12-30 with the time as the fraction.
// Conversions to and from civil time and the ISO texts the database stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ado {

struct CivilDateTime {
  int32_t year = 1899;
  int32_t month = 12;
  int32_t day = 30;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
};

double oleDateFromCivil(const CivilDateTime& c);
CivilDateTime civilFromOleDate(double oleDate);

// "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.zzz]]" (a blank or T between), or a time "hh:nn[:ss[.zzz]]".
std::optional<double> parseIsoDateTime(std::string_view text);
// "yyyy-mm-dd hh:nn:ss", the form dates are bound to SQLite in.
std::string formatIsoDateTime(double oleDate);

double oleDateNowLocal();

}  // namespace platform::ado
