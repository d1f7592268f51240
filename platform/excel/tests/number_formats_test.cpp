/*
 * Tests when a number format counts as a date: isBuiltInDateFormat by built-in id,
 * isDateFormatCode by a custom code's text, where date and time tokens count only outside quoted
 * text, backslash escapes and bracketed parts.
 */
#include "platform/excel/number_formats.h"

#include <gtest/gtest.h>

namespace platform::excel {
namespace {

TEST(NumberFormats, BuiltInDateIdsAreTheDateAndTimeFormats) {
  for (int32_t id : {14, 22, 27, 36, 45, 47, 50, 58}) EXPECT_TRUE(isBuiltInDateFormat(id)) << id;
  for (int32_t id : {0, 1, 2, 13, 23, 26, 37, 44, 48, 49, 59, 164}) EXPECT_FALSE(isBuiltInDateFormat(id)) << id;
}

TEST(NumberFormats, CustomCodesAreDatesOnlyForTokensOutsideLiterals) {
  struct Case {
    const char* code;
    bool isDate;
  } cases[] = {
      {"yyyy-mm-dd", true},       {"h:mm AM/PM", true},      {"[h]:mm", true},
      {"[$-804]yyyy\"年\"m\"月\"", true}, {"0.00", false},          {"#,##0\"days\"", false},
      {"[Red]0.00", false},       {"0\\d", false},           {"_-* #,##0_-;-* #,##0", false},
      {"General", false},         {"@", false},              {"0.00E+00", false},
  };
  // d inside "days" or after a backslash is literal, and [Red] hides nothing date-like, yet yyyy
  // after the [$-804] locale part still makes a date.
  for (const Case& c : cases) EXPECT_EQ(isDateFormatCode(c.code), c.isDate) << c.code;
}

}  // namespace
}  // namespace platform::excel
