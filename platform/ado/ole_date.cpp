#include "platform/ado/ole_date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace platform::ado {
namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int32_t& y, int32_t& m, int32_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

constexpr int64_t kOleEpochDays = -25569;  // 1899-12-30 relative to 1970-01-01
constexpr int64_t kMsPerDay = 86400000;

bool readDigits(std::string_view& s, size_t count, int32_t& out) {
  if (s.size() < count) return false;
  int32_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  s.remove_prefix(count);
  return true;
}

bool readChar(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

double oleDateFromCivil(const CivilDateTime& c) {
  const int64_t days = daysFromCivil(c.year, c.month, c.day) - kOleEpochDays;
  const double fraction =
      (c.hour * 3600000.0 + c.minute * 60000.0 + c.second * 1000.0 + c.millisecond) / kMsPerDay;
  // Automation dates before 1899-12-30 count days backwards but the time forwards.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

CivilDateTime civilFromOleDate(double oleDate) {
  double dayPart = std::trunc(oleDate);
  double fraction = std::fabs(oleDate - dayPart);
  int64_t ms = std::llround(fraction * kMsPerDay);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    dayPart += oleDate >= 0 ? 1 : -1;
  }
  CivilDateTime c;
  civilFromDays(static_cast<int64_t>(dayPart) + kOleEpochDays, c.year, c.month, c.day);
  c.hour = static_cast<int32_t>(ms / 3600000);
  c.minute = static_cast<int32_t>(ms / 60000 % 60);
  c.second = static_cast<int32_t>(ms / 1000 % 60);
  c.millisecond = static_cast<int32_t>(ms % 1000);
  return c;
}

std::optional<double> parseIsoDateTime(std::string_view s) {
  CivilDateTime c;
  c.hour = c.minute = c.second = c.millisecond = 0;
  const bool timeOnly = s.size() >= 5 && s[2] == ':';
  if (!timeOnly && (!readDigits(s, 4, c.year) || !readChar(s, '-') || !readDigits(s, 2, c.month) || !readChar(s, '-') ||
      !readDigits(s, 2, c.day)))
    return std::nullopt;
  if (!s.empty()) {
    if (!timeOnly && !readChar(s, ' ') && !readChar(s, 'T')) return std::nullopt;
    if (!readDigits(s, 2, c.hour) || !readChar(s, ':') || !readDigits(s, 2, c.minute)) return std::nullopt;
    if (readChar(s, ':')) {
      if (!readDigits(s, 2, c.second)) return std::nullopt;
      if (readChar(s, '.')) {
        int32_t frac = 0;
        size_t digits = 0;
        while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
          if (digits < 3) frac = frac * 10 + (s.front() - '0');
          ++digits;
          s.remove_prefix(1);
        }
        if (digits == 0) return std::nullopt;
        for (size_t i = digits; i < 3; ++i) frac *= 10;
        c.millisecond = frac;
      }
    }
    if (!s.empty()) return std::nullopt;
  }
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 || c.minute > 59 || c.second > 59)
    return std::nullopt;
  int32_t y = 0, m = 0, d = 0;
  civilFromDays(daysFromCivil(c.year, c.month, c.day), y, m, d);
  if (m != c.month) return std::nullopt;  // 2023-02-30 and the like
  return oleDateFromCivil(c);
}

std::string formatIsoDateTime(double oleDate) {
  const CivilDateTime c = civilFromOleDate(oleDate);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  return buf;
}

double oleDateNowLocal() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  CivilDateTime c;
  c.year = local.tm_year + 1900;
  c.month = local.tm_mon + 1;
  c.day = local.tm_mday;
  c.hour = local.tm_hour;
  c.minute = local.tm_min;
  c.second = local.tm_sec;
  c.millisecond = static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return oleDateFromCivil(c);
}

}  // namespace platform::ado
