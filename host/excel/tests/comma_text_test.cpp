/*
 * Checks how comma text is split (quotes, doubled quotes, blanks, empty and trailing items) and
 * how other delimiters behave. Also checks that BuildImportGroups groups "TABLE.COLUMN" targets by
 * table with their source column numbers, in "TABLE:columns|numbers*..." form.
 */
#include "host/excel/comma_text.h"

#include <gtest/gtest.h>

#include "host/excel/import_groups.h"

namespace halvane {
namespace {

using Items = std::vector<std::string>;

TEST(CommaText, SplitsAsThePlatformsCommaTextRules) {
  const struct {
    const char* text;
    Items items;
  } cases[] = {
      {"a,,b", {"a", "", "b"}},
      {"  a , b ", {"a", "b"}},
      {"a b", {"a", "b"}},  // blanks split too
      {"\"a b\",\"say \"\"hi\"\"\"", {"a b", "say \"hi\""}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"", {}},
      {"   ", {}},
      {"\"open", {"open"}},
      {"1,3,2", {"1", "3", "2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommaText(c.text), c.items) << c.text;
}

TEST(CommaText, OtherDelimitersStillSplitAtBlanks) {
  // Only the given delimiter and blanks split, so commas and bars stay inside an item.
  EXPECT_EQ(SplitDelimitedText("T:NAME,TEL|1,2", ':'), (Items{"T", "NAME,TEL|1,2"}));
  EXPECT_EQ(SplitDelimitedText("A:x|1*B:y|2", '*'), (Items{"A:x|1", "B:y|2"}));
  EXPECT_EQ(SplitDelimitedText("MY TABLE:x|1", ':'), (Items{"MY", "TABLE", "x|1"}));
}

TEST(ImportGroups, TablesInOrderOfFirstAppearanceWithTheirColumns) {
  // Targets are paired with sources in order: NAME→1, NAME→3, TEL→2, so T_COMPANY gets
  // NAME,TEL|1,2.
  EXPECT_EQ(BuildImportGroups({"1", "3", "2"}, {"T_COMPANY.NAME", "T_EMPLOYEE.NAME", "T_COMPANY.TEL"}),
            "T_COMPANY:NAME,TEL|1,2*T_EMPLOYEE:NAME|3");
  // A table whose name ends another's collects that one's fields too.
  EXPECT_EQ(BuildImportGroups({"1", "2"}, {"EMPLOYEE.NAME", "T_EMPLOYEE.CODE"}),
            "EMPLOYEE:NAME,CODE|1,2*T_EMPLOYEE:CODE|2");
  EXPECT_EQ(BuildImportGroups({}, {}), "");
  // Fewer source numbers than targets throws out_of_range.
  EXPECT_THROW(BuildImportGroups({"1"}, {"A.x", "A.y"}), std::out_of_range);
}

}  // namespace
}  // namespace halvane
