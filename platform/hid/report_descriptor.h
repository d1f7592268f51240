// What the host needs of a HID report descriptor: how long an output report is and
// whether reports carry a report id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::hid {

struct ReportLayout {
    // The longest output report in bytes, its report id byte included (0: no output report).
    size_t outputReportLength = 0;
    bool numberedReports = false;
};

// None when the descriptor is malformed (an item runs past its end, a long item, a
// push/pop imbalance).
std::optional<ReportLayout> parseReportDescriptor(std::span<const uint8_t> descriptor);

}  // namespace platform::hid
