/*
 * Checks formatFloat, parseFloat, formatInteger and formatBool against literal text. The expected
 * strings pin the float rules: at most 15 significant digits, E notation for magnitudes from 1E15
 * up and below 1E-4, uppercase NAN and INF, and the decimal separator taken from FormatSettings.
 * parseFloat must consume the whole text apart from surrounding spaces, and it answers nullopt
 * rather than a partial value.
 */
#include "platform/text/format_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::text {
namespace {

TEST(FormatFloat, GeneralFormWithFifteenDigits) {
    struct Case {
        double value;
        const char* text;
    };
    // Worked thresholds: 123456789012345 has 15 digits and prints plain, while 1e15 needs 16
    // digits and switches to E form. 999999999999999.9 rounds at 15 digits to 1000000000000000, so
    // it also prints 1E15. 0.0001 stays fixed but 0.00001 becomes 1E-5. Negative zero loses its
    // sign, and 0.1 + 0.2 (0.30000000000000004) rounds to 0.3.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {-2.5, "-2.5"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {123456789012345678.0, "1.23456789012346E17"},
        {1.5e-7, "1.5E-7"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-0.00012, "-0.00012"},
        {100.0, "100"},
        {999999999999999.9, "1E15"},
        {0.1 + 0.2, "0.3"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    // Streaming the value labels which row failed.
    for (const auto& c : cases) EXPECT_EQ(formatFloat(c.value, FormatSettings{}), c.text) << c.value;
}

TEST(FormatFloat, UsesTheDecimalSeparatorSetting) {
    FormatSettings comma;
    comma.decimalSeparator = ',';
    EXPECT_EQ(formatFloat(-1.25, comma), "-1,25");
    EXPECT_EQ(formatFloat(1.5e-7, comma), "1,5E-7");
    // With a comma separator the point is rejected, so the setting replaces the separator rather
    // than adding a second one.
    EXPECT_EQ(parseFloat("1,25", comma), 1.25);
    EXPECT_EQ(parseFloat("1.25", comma), std::nullopt);
}

TEST(ParseFloat, AcceptsOnlyWholeNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // A lone sign, a lone point, a dangling exponent, trailing letters, digit grouping, hex and an
    // out-of-range exponent all give nullopt. A missing digit on one side of the point is still
    // accepted.
    const Case cases[] = {
        {"0", 0.0},         {" 12.5 ", 12.5},   {"-3", -3.0},        {"+4", 4.0},
        {"1E20", 1e20},     {"1.5e-7", 1.5e-7}, {".5", 0.5},         {"5.", 5.0},
        {"", std::nullopt}, {"-", std::nullopt}, {"1e", std::nullopt}, {"12abc", std::nullopt},
        {"1,000", std::nullopt}, {"1e999", std::nullopt}, {".", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFloat(c.text, FormatSettings{}), c.value) << c.text;
}

TEST(FormatFloat, ParsesBackWhatItWrites) {
    // Fifteen digits cannot carry every bit of a double, so the round trip is checked with a
    // relative tolerance of fabs(v) * 1e-14 rather than for equality.
    for (double v : {0.1, 1.0 / 3.0, -1e20, 1.5e-7, 123456.789, 2.2250738585072014e-308}) {
        const auto back = parseFloat(formatFloat(v, FormatSettings{}), FormatSettings{});
        ASSERT_TRUE(back.has_value()) << v;
        EXPECT_NEAR(*back, v, std::fabs(v) * 1e-14) << v;
    }
}

TEST(FormatValues, IntegersAndBooleans) {
    EXPECT_EQ(formatInteger(0), "0");
    EXPECT_EQ(formatInteger(-2147483648LL), "-2147483648");
    EXPECT_EQ(formatInteger(INT64_MAX), "9223372036854775807");
    EXPECT_EQ(formatBool(true), "True");
    EXPECT_EQ(formatBool(false), "False");
}

}  // namespace
}  // namespace platform::text
