#include "platform/hid/report_descriptor.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::hid {
namespace {

struct Case {
    const char* name;
    std::vector<uint8_t> descriptor;
    std::optional<ReportLayout> expected;
};

TEST(ReportDescriptor, OutputLengthAndNumbering) {
    const Case cases[] = {
        // A vendor bridge: 19 data bytes out, 64 in, no report ids.
        {"bridge",
         {0x06, 0xA0, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x13, 0x91, 0x02, 0x95, 0x40, 0x81, 0x02, 0xC0},
         ReportLayout{20, false}},
        // Two numbered output reports: the longer one counts.
        {"numbered",
         {0x06, 0x00, 0xFF, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x91, 0x02, 0x85, 0x02, 0x95, 0x20, 0x91,
          0x02, 0xC0},
         ReportLayout{33, true}},
        {"input only", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x00, 0xC0}, ReportLayout{0, false}},
        // Push/pop restore the report size; bits round up to whole bytes; a two-byte count.
        {"push pop",
         {0x75, 0x08, 0xA4, 0x75, 0x01, 0x95, 0x03, 0x91, 0x02, 0xB4, 0x95, 0x04, 0x91, 0x02},
         ReportLayout{6, false}},
        {"wide count", {0x75, 0x08, 0x96, 0x00, 0x01, 0x91, 0x02}, ReportLayout{257, false}},
        {"item cut short", {0x75, 0x08, 0x96, 0x00}, std::nullopt},
        {"pop without push", {0xB4, 0x75, 0x08}, std::nullopt},
        {"long item", {0xFE, 0x00, 0x00}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ReportLayout> got = parseReportDescriptor(c.descriptor);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->outputReportLength, c.expected->outputReportLength);
        EXPECT_EQ(got->numberedReports, c.expected->numberedReports);
    }
}

}  // namespace
}  // namespace platform::hid
