/*
 * Converts between automation dates and civil date-times, handing the calendar arithmetic to
 * encodeOleDate and decodeOleDate, and reads and writes the ISO texts used for SQLite storage. The
 * two readers consume a string_view from its front, so parseIsoDateTime walks the text left to
 * right and gives up at the first mismatch.
 */
#include "platform/ado/ole_date.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace platform::ado {
namespace {

// Needs exactly count ASCII digits. On failure, s and out are left untouched; "2023-" with count 4
// gives 2023 and leaves "-".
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
  // encodeOleDate yields nothing for an invalid date, which becomes a ConversionError here.
  if (auto date = platform::text::encodeOleDate(c)) return *date;
  throw platform::text::ConversionError("date value out of range");
}

CivilDateTime civilFromOleDate(double oleDate) { return platform::text::decodeOleDate(oleDate); }

std::optional<double> parseIsoDateTime(std::string_view s) {
  CivilDateTime c;
  c.hour = c.minute = c.second = c.millisecond = 0;
  // A colon at index 2, as in "14:30", means there is no date part.
  const bool timeOnly = s.size() >= 5 && s[2] == ':';
  if (!timeOnly && (!readDigits(s, 4, c.year) || !readChar(s, '-') || !readDigits(s, 2, c.month) || !readChar(s, '-') ||
      !readDigits(s, 2, c.day)))
    return std::nullopt;
  // A bare date such as "2023-05-01" keeps the midnight set above.
  if (!s.empty()) {
    if (!timeOnly && !readChar(s, ' ') && !readChar(s, 'T')) return std::nullopt;
    if (!readDigits(s, 2, c.hour) || !readChar(s, ':') || !readDigits(s, 2, c.minute)) return std::nullopt;
    if (readChar(s, ':')) {
      if (!readDigits(s, 2, c.second)) return std::nullopt;
      if (readChar(s, '.')) {
        int32_t frac = 0;
        size_t digits = 0;
        while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
          // Only the first three digits count, scaled up when fewer: ".5" gives 500 ms and ".1234"
          // gives 123.
          if (digits < 3) frac = frac * 10 + (s.front() - '0');
          ++digits;
          s.remove_prefix(1);
        }
        if (digits == 0) return std::nullopt;
        for (size_t i = digits; i < 3; ++i) frac *= 10;
        c.millisecond = frac;
      }
    }
    // Any trailing text rejects the whole value.
    if (!s.empty()) return std::nullopt;
  }
  return platform::text::encodeOleDate(c);  // nullopt for 2023-02-30 and the like
}

std::string formatIsoDateTime(double oleDate) {
  const CivilDateTime c = civilFromOleDate(oleDate);
  char buf[32];
  // Whole seconds only: the milliseconds of the date are dropped.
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
  // The milliseconds are taken from the same clock reading that gave the seconds.
  c.millisecond = static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return oleDateFromCivil(c);
}

}  // namespace platform::ado
