/*
 * Converts between OLE dates (a double counting days from 1899-12-30) and calendar parts, and
 * between those parts and text. decodeOleDate rounds to the millisecond and goes through days
 * since 1970 with the civil-date helpers; encodeOleDate validates the parts and runs the reverse.
 * Every formatter decodes first and then renders a pattern token by token, with the pattern taken
 * from FormatSettings. parseDateTime reads text with a small cursor class, takes field order and
 * separator from the short date format, and leaves range checks to encodeOleDate.
 */
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/text/format_settings.h"

namespace platform::text {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;
constexpr int64_t kDaysFrom1970To1899 = -25'569;  // 1899-12-30 counted from 1970-01-01
constexpr double kMinOleDate = -657'434.0;         // 0100-01-01
constexpr double kMaxOleDate = 2'958'466.0;        // 10000-01-01

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Counting the year from March puts the leap day at its end, so the day of year needs no leap
    // test. For 1970-01-01 the year becomes 1969, doy is 306, and the sum below comes to exactly
    // 719468.
    y -= m <= 2;
    // Floor division into 400-year eras, so negative years land in the era below rather than
    // rounding toward zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is what the sum above gives for 1970-01-01, so subtracting it makes that date day 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int32_t& y, int32_t& m, int32_t& d) {
    // Inverse of daysFromCivil: undoes the same 719468 shift, splits the count into 146097-day
    // eras, then recovers the year of era and the March-based day of year.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    // mp 0 is March, so mp 10 and 11 are January and February, which belong to the following
    // calendar year (hence the +1 on the next line).
    m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
}

int32_t daysInMonth(int32_t y, int32_t m) {
    // Requires m in 1..12. encodeOleDate checks the month before the day, so its short-circuit
    // never indexes out of range.
    static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

void appendNumber(std::string& out, int32_t value, int width) {
    char buffer[16];
    // Width is a minimum, not a limit: month 12 at width 1 prints "12", and year 100 at width 4
    // prints "0100".
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    out += buffer;
}

bool hasTime(double oleDate) {
    // Midnight is judged after millisecond rounding, so a fraction of 0.999999999 counts as no
    // time on the next day.
    const DateTimeParts p = decodeOleDate(oleDate);
    return p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0;
}

}  // namespace

DateTimeParts decodeOleDate(double oleDate) {
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    if (!(oleDate >= kMinOleDate && oleDate < kMaxOleDate)) {
        throw ConversionError("date value out of range");
    }
    // Rounded to the millisecond as a whole, so 0.99999999 becomes the next midnight.
    const auto total = static_cast<int64_t>(std::llround(oleDate * kMsPerDay));
    // Rounding can carry a value up to the excluded bound: 2958465.9999999999 passes the first
    // check but rounds to 2958466 whole days, which the next check rejects.
    const int64_t days = total / kMsPerDay;
    if (days < static_cast<int64_t>(kMinOleDate) || days >= static_cast<int64_t>(kMaxOleDate)) {
        throw ConversionError("date value out of range");
    }
    // Division truncates toward zero, so the fraction always counts forward from the day. For
    // -1.25, total is -108000000, days is -1, and the remainder of the magnitude is 21600000 ms,
    // which is 06:00.
    int64_t ms = (total < 0 ? -total : total) % kMsPerDay;
    DateTimeParts p;
    // Shifts the OLE day number to days since 1970, which is what civilFromDays expects.
    civilFromDays(days + kDaysFrom1970To1899, p.year, p.month, p.day);
    p.hour = static_cast<int32_t>(ms / 3'600'000);
    ms %= 3'600'000;
    p.minute = static_cast<int32_t>(ms / 60'000);
    ms %= 60'000;
    p.second = static_cast<int32_t>(ms / 1000);
    p.millisecond = static_cast<int32_t>(ms % 1000);
    return p;
}

std::optional<double> encodeOleDate(const DateTimeParts& p) {
    // The year bounds 100..9999 match the range decodeOleDate accepts. Short-circuit order keeps
    // daysInMonth from seeing an invalid month.
    if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > daysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
        p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999) {
        return std::nullopt;
    }
    // For 2025-01-01 this is 20089 days since 1970 plus 25569, which gives 45658.
    const auto days = static_cast<double>(daysFromCivil(p.year, p.month, p.day) - kDaysFrom1970To1899);
    const double time =
        ((p.hour * 3600.0 + p.minute * 60.0 + p.second) * 1000.0 + p.millisecond) / static_cast<double>(kMsPerDay);
    // Mirrors the decode rule for dates before day 0. A day of -1 at 06:00 gives -1 - 0.25 =
    // -1.25.
    return days >= 0 ? days + time : days - time;
}

std::string formatDateTimePattern(std::string_view pattern, double oleDate) {
    const DateTimeParts p = decodeOleDate(oleDate);
    std::string out;
    char lastToken = 0;
    size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        // Copies everything up to the matching quote without the quotes themselves, and an
        // unclosed quote copies the rest. So 'o''clock' yields "o" and then "clock".
        if (c == '"' || c == '\'') {
            const size_t end = pattern.find(c, i + 1);
            const size_t stop = end == std::string_view::npos ? pattern.size() : end;
            out.append(pattern.substr(i + 1, stop - i - 1));
            i = stop == pattern.size() ? stop : stop + 1;
            continue;
        }
        char token = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Digits, punctuation and blanks are copied as is, and they do not change lastToken.
        if (token < 'A' || token > 'Z') {
            out += c;
            ++i;
            continue;
        }
        // The run is counted case-insensitively, so "Mm" is one token of length two.
        size_t count = 1;
        while (i + count < pattern.size() &&
               std::toupper(static_cast<unsigned char>(pattern[i + count])) == token) {
            ++count;
        }
        // lastToken survives punctuation and quoted text, so in "H:mm" the mm means minutes. Any
        // letter run in between, such as a date token, replaces it.
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
        // A single letter prints without zero padding, so minute 5 prints as "5".
        const int width = count >= 2 ? 2 : 1;
        switch (token) {
            // One or two y's give the last two digits of the year; three or more give four digits.
            case 'Y': count <= 2 ? appendNumber(out, p.year % 100, 2) : appendNumber(out, p.year, 4); break;
            case 'M': appendNumber(out, p.month, width); break;
            case 'D': appendNumber(out, p.day, width); break;
            case 'H': appendNumber(out, p.hour, width); break;
            case 'N': appendNumber(out, p.minute, width); break;
            case 'S': appendNumber(out, p.second, width); break;
            // "z" and "zz" print the milliseconds unpadded (45 prints "45"); "zzz" pads to three
            // digits ("045").
            case 'Z': appendNumber(out, p.millisecond, count >= 3 ? 3 : 1); break;
            // Unknown letters such as 'A' are copied verbatim, using the length of the whole run.
            default: out.append(pattern.substr(i, count)); break;
        }
        i += count;
    }
    return out;
}

std::string formatDate(double oleDate, const FormatSettings& formats) {
    return formatDateTimePattern(formats.shortDateFormat, oleDate);
}

std::string formatTime(double oleDate, const FormatSettings& formats) {
    return formatDateTimePattern(formats.longTimeFormat, oleDate);
}

std::string formatDateTime(double oleDate, const FormatSettings& formats) {
    std::string out = formatDate(oleDate, formats);
    if (hasTime(oleDate)) out += ' ' + formatTime(oleDate, formats);
    return out;
}

std::string formatVariantDate(double oleDate, const FormatSettings& formats) {
    const DateTimeParts p = decodeOleDate(oleDate);
    // Day 0 shows only the time. Fractions between -1 and 0 also decode to 1899-12-30: -0.5 shows
    // only "12:00:00".
    if (p.year == 1899 && p.month == 12 && p.day == 30) return formatTime(oleDate, formats);
    return formatDateTime(oleDate, formats);
}

namespace {

// A cursor over the text. take moves only when the character matches; number moves over the digits
// it reads.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}
    bool atEnd() const { return pos_ >= text_.size(); }
    size_t position() const { return pos_; }
    void rewind(size_t pos) { pos_ = pos; }
    // Returns whether anything was skipped, so that parseDateTime can require a blank between the
    // date and the time.
    bool skipBlanks() {
        const size_t start = pos_;
        while (!atEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
        return pos_ != start;
    }
    bool take(char c) {
        if (atEnd() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    // Up to `maxDigits` decimal digits; `digits` tells how many were read.
    bool number(int32_t& value, size_t maxDigits, size_t* digits = nullptr) {
        size_t n = 0;
        // value is reset even when no digit follows. A field stops at maxDigits, so hour "123"
        // reads "12" and leaves "3".
        value = 0;
        while (!atEnd() && n < maxDigits && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++n;
        }
        if (digits) *digits = n;
        return n > 0;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

bool scanDate(Scanner& in, const std::string& shortDateFormat, DateTimeParts& p) {
    // Field order and separator come from the short date format.
    std::string order;
    char separator = 0;
    // "d/m/yyyy" gives order "DMY" and separator '/'. Repeated letters are counted once, and the
    // first other character becomes the separator.
    for (char c : shortDateFormat) {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if ((u == 'Y' || u == 'M' || u == 'D') && order.find(u) == std::string::npos) {
            order += u;
        } else if (!separator && u != 'Y' && u != 'M' && u != 'D') {
            separator = c;
        }
    }
    // A format that lacks a field or a separator cannot be scanned, and the caller then tries a
    // time alone.
    if (order.size() != 3 || !separator) return false;
    for (size_t field = 0; field < 3; ++field) {
        if (field > 0 && !in.take(separator)) return false;
        int32_t value;
        size_t digits;
        // No range check here; a day of 118 or a month of 13 is left for encodeOleDate to reject.
        if (!in.number(value, 4, &digits)) return false;
        switch (order[field]) {
            case 'Y':
                // "25" becomes 2025 and "99" becomes 1999. A three-digit year such as 125 stays as
                // it is.
                if (digits <= 2) value += value < 50 ? 2000 : 1900;
                p.year = value;
                break;
            case 'M': p.month = value; break;
            default: p.day = value; break;
        }
    }
    return true;
}

bool scanTime(Scanner& in, DateTimeParts& p) {
    if (!in.number(p.hour, 2) || !in.take(':') || !in.number(p.minute, 2)) return false;
    if (in.take(':')) {
        if (!in.number(p.second, 2)) return false;
        if (in.take('.')) {
            size_t digits;
            if (!in.number(p.millisecond, 3, &digits)) return false;
            // Scales to milliseconds: ".5" reads 5 with one digit and becomes 500, and ".05"
            // becomes 50.
            for (; digits < 3; ++digits) p.millisecond *= 10;
        }
    }
    return true;
}

}  // namespace

std::optional<double> parseDateTime(std::string_view text, const FormatSettings& formats) {
    Scanner in(text);
    in.skipBlanks();
    DateTimeParts p;
    const size_t start = in.position();
    // "12:00:00" under yyyy-mm-dd first reads 12 as year 2012 and fails on ':', which leads to the
    // rewind below.
    if (scanDate(in, formats.shortDateFormat, p)) {
        const bool blank = in.skipBlanks();
        // Anything after a date must be blanks followed by a time. "2025-01-0118:00" reads day
        // 0118 and has no blank before ":00", so it fails.
        if (!in.atEnd() && (!blank || !scanTime(in, p))) return std::nullopt;
    } else {
        in.rewind(start);
        // A failed scanDate may already have set the year or month. The defaults put a time-only
        // result on day 0.
        p = DateTimeParts{};
        if (!scanTime(in, p)) return std::nullopt;
    }
    in.skipBlanks();
    if (!in.atEnd()) return std::nullopt;
    // All field ranges are checked here, so "2025-02-30" and "25:00" give nullopt.
    return encodeOleDate(p);
}

}  // namespace platform::text
