/*
 * Exercises the date and system-format API: formatting with the default formats, each pattern
 * token, range errors, encode/decode round trips, parsing under two date orders, and the effect of
 * setSystemFormats on the default arguments.
 */
#include "platform/text/format_settings.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

constexpr double k2025 = 45658.0;  // 2025-01-01

TEST(DateText, FormatsOleDatesWithTheDefaultFormats) {
    struct Case {
        double date;
        const char* dateTime;
        const char* variant;
    };
    // 0.0 and 0.5 show formatVariantDate dropping the day-0 date. -1.25 shows the fraction
    // counting forward from day -1. 60 and 61 show there is no 1900-02-29.
    const Case cases[] = {
        {k2025, "2025-01-01", "2025-01-01"},
        {k2025 + 0.75, "2025-01-01 18:00:00", "2025-01-01 18:00:00"},
        {36526.0 + 1.0 / 86400, "2000-01-01 00:00:01", "2000-01-01 00:00:01"},
        {0.0, "1899-12-30", "00:00:00"},
        {0.5, "1899-12-30 12:00:00", "12:00:00"},
        {2.0, "1900-01-01", "1900-01-01"},
        {-1.25, "1899-12-29 06:00:00", "1899-12-29 06:00:00"},
        {k2025 + 0.999999999, "2025-01-02", "2025-01-02"},  // rounds to the next midnight
        {60.0, "1900-02-28", "1900-02-28"},
        {61.0, "1900-03-01", "1900-03-01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDateTime(c.date, FormatSettings{}), c.dateTime) << c.date;
        EXPECT_EQ(formatVariantDate(c.date, FormatSettings{}), c.variant) << c.date;
    }
    EXPECT_EQ(formatDate(k2025 + 0.75, FormatSettings{}), "2025-01-01");
    EXPECT_EQ(formatTime(k2025 + 0.75, FormatSettings{}), "18:00:00");
}

TEST(DateText, PatternTokens) {
    // All seven fields are in range, so the optional holds a value when it is dereferenced.
    const double when = *encodeOleDate({2026, 12, 11, 16, 59, 2, 45});
    struct Case {
        const char* pattern;
        const char* text;
    };
    // Single letters print unpadded, so second 2 prints "2" and a single z prints 45 as "45".
    // Quoted text is copied without its quotes.
    const Case cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2026-12-11 16:59:02.045"},
        {"yy/m/d h:n:s z", "26/12/11 16:59:2 45"},
        {"yyyy-M-d H:mm:ss", "2026-12-11 16:59:02"},  // mm after an hour means minutes
        {"\"at\" hh 'o''clock'", "at 16 oclock"},
        {"dd.mm.yyyy", "11.12.2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDateTimePattern(c.pattern, when), c.text) << c.pattern;
}

TEST(DateText, OutOfRangeDatesAreTypedErrors) {
    EXPECT_THROW(formatDateTime(3e6, FormatSettings{}), ConversionError);
    EXPECT_THROW(formatDateTime(-7e5, FormatSettings{}), ConversionError);
    // This passes the first range check but rounds to 2958466 whole days, which the second check
    // rejects.
    EXPECT_THROW(formatDateTime(2958465.9999999999, FormatSettings{}), ConversionError);  // rounds to year 10000
    EXPECT_EQ(formatDateTime(2958465.5, FormatSettings{}), "9999-12-31 12:00:00");
    EXPECT_EQ(formatDateTime(-657434.0, FormatSettings{}), "0100-01-01");
    EXPECT_THROW(decodeOleDate(std::numeric_limits<double>::quiet_NaN()), ConversionError);
    EXPECT_EQ(encodeOleDate({2025, 2, 29, 0, 0, 0, 0}), std::nullopt);
    // 45351 is 2024-02-29, a valid leap day, while 2025 has no February 29.
    EXPECT_EQ(encodeOleDate({2024, 2, 29, 0, 0, 0, 0}), 45351.0);
    EXPECT_EQ(encodeOleDate({2025, 1, 1, 24, 0, 0, 0}), std::nullopt);
}

TEST(DateText, EncodeAndDecodeAgree) {
    // The 1e-8 tolerance covers millisecond rounding: one millisecond is about 1.16e-8 days, so
    // the error is at most about 5.8e-9.
    for (double d : {0.0, 1.5, -1.25, -657434.0, 2958465.999988426, k2025 + 0.123456}) {
        const DateTimeParts p = decodeOleDate(d);
        const auto back = encodeOleDate(p);
        ASSERT_TRUE(back.has_value()) << d;
        EXPECT_NEAR(*back, d, 1e-8) << d;
    }
}

TEST(DateText, ParsesDatesAndTimes) {
    FormatSettings dmy;
    dmy.shortDateFormat = "d/m/yyyy";
    struct Case {
        const char* text;
        // This is a reference member, so dmy and iso must outlive cases, and both are declared
        // before it.
        const FormatSettings& formats;
        std::optional<double> date;
    };
    const FormatSettings iso;
    // "2025/01/01" fails because the iso separator is '-', and its time fallback stops at '/'.
    // "25-01-01" takes the 20xx pivot.
    const Case cases[] = {
        {"2025-01-01", iso, k2025},
        {" 2025-01-01 18:00:00 ", iso, k2025 + 0.75},
        {"2025-1-1 18:00", iso, k2025 + 0.75},
        {"25-01-01", iso, k2025},
        {"12:00:00", iso, 0.5},
        {"06:00:00.5", iso, 0.25 + 0.5 / 86400},
        {"1/1/2025", dmy, k2025},
        {"2025-02-30", iso, std::nullopt},
        {"2025-01-01x", iso, std::nullopt},
        {"2025-01-0118:00", iso, std::nullopt},
        {"25:00", iso, std::nullopt},
        {"", iso, std::nullopt},
        {"2025/01/01", iso, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parseDateTime(c.text, c.formats);
        ASSERT_EQ(got.has_value(), c.date.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.date, 1e-9) << c.text;
        }
    }
}

TEST(DateText, FormattedDatesParseBack) {
    const double when = *encodeOleDate({2026, 12, 11, 16, 59, 22, 0});
    // The default formats print the full date and the seconds, so the text parses back to the same
    // value.
    EXPECT_NEAR(*parseDateTime(formatDateTime(when, FormatSettings{}), FormatSettings{}), when, 1e-9);
}

TEST(SystemFormats, SettingsChangeTheDefaultArguments) {
    // The formats are process-wide, so the test restores the saved values for the other tests.
    const FormatSettings saved = systemFormats();
    FormatSettings chinese;
    chinese.shortDateFormat = "yyyy-M-d";
    chinese.longTimeFormat = "H:mm:ss";
    setSystemFormats(chinese);
    // 0.375 of a day is 09:00. H and the single-letter date tokens print without zero padding.
    EXPECT_EQ(formatDateTime(k2025 + 0.375), "2025-1-1 9:00:00");
    setSystemFormats(saved);
    EXPECT_EQ(formatDateTime(k2025 + 0.375), "2025-01-01 09:00:00");
}

}  // namespace
}  // namespace platform::text
