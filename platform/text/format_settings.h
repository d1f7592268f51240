// The "system formats": how numbers, dates and booleans become text and back,
// shared by the value conversions, the JSON writer, polling, imports and SMS.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::text {

// Date and time formats use the tokens yyyy yy m mm d dd h hh n nn s ss z zzz
// (any letter case; "m"/"mm" right after an hour token means minutes, so
// "H:mm:ss" works). Text in single or double quotes is copied; any other
// character is copied as is.
struct FormatSettings {
    char decimalSeparator = '.';
    std::string shortDateFormat = "yyyy-mm-dd";
    std::string longTimeFormat = "hh:nn:ss";
};

// The process-wide formats. Set them once at start-up, before any other thread
// starts; afterwards they are only read (no lock guards them).
const FormatSettings& systemFormats();
void setSystemFormats(FormatSettings formats);

// A value that has no text form (a date outside the years 100..9999, NaN date).
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Numbers: 15 significant digits, shortest general form, trailing zeros dropped,
// exponent form when the value needs more than 15 integer digits or is below
// 1E-4: "0", "0.1", "1E15", "1.5E-7", "-2.5". NaN and infinities give "NAN", "INF", "-INF".
std::string formatFloat(double value, const FormatSettings& formats = systemFormats());
std::string formatInteger(int64_t value);
std::string formatBool(bool value);  // "True" / "False"

// Blanks around the text are allowed; a sign, digits, the decimal separator and
// an exponent ("1.5E-7"). Nothing else parses (no thousands separators).
std::optional<double> parseFloat(std::string_view text, const FormatSettings& formats = systemFormats());

// Dates are OLE dates: days since 1899-12-30, the fraction is the time of day
// (for days before 1899-12-30 the fraction still counts forward: -1.25 is 1899-12-29 06:00).
struct DateTimeParts {
    int32_t year = 1899, month = 12, day = 30;
    int32_t hour = 0, minute = 0, second = 0, millisecond = 0;
};
// Throws ConversionError outside 0100-01-01 .. 9999-12-31 (or NaN).
DateTimeParts decodeOleDate(double oleDate);
// nullopt when a field is out of its range.
std::optional<double> encodeOleDate(const DateTimeParts& parts);

// Formats with an explicit pattern of the tokens above.
std::string formatDateTimePattern(std::string_view pattern, double oleDate);
// Short date, then a blank and the long time unless the time is exactly midnight.
std::string formatDateTime(double oleDate, const FormatSettings& formats = systemFormats());
// As a variant date turns into text: like formatDateTime, but only the time
// when the date part is 0 (1899-12-30), so 0.0 gives "00:00:00".
std::string formatVariantDate(double oleDate, const FormatSettings& formats = systemFormats());
std::string formatDate(double oleDate, const FormatSettings& formats = systemFormats());
std::string formatTime(double oleDate, const FormatSettings& formats = systemFormats());

// Accepts a date in the short date format's field order and separator, a time
// h:n[:s[.z]], or a date, blanks and a time. Two-digit years: 00..49 -> 20xx,
// 50..99 -> 19xx. nullopt for anything else or an impossible date.
std::optional<double> parseDateTime(std::string_view text, const FormatSettings& formats = systemFormats());

}  // namespace platform::text
