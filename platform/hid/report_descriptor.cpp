/*
 * Walks the short items of a HID report descriptor, keeping the Report Size, Report Count and
 * Report ID globals, with Push and Pop saving and restoring them on a stack. Each Output item adds
 * its bits to its report id's total, and the longest total, in bytes plus one id byte, becomes the
 * output report length.
 */
#include "platform/hid/report_descriptor.h"

#include <map>
#include <vector>

namespace platform::hid {

namespace {

// Short item tags (type bits included) of the HID specification.
constexpr uint8_t kOutput = 0x90;
// Compared with the two size bits of the prefix cleared.
constexpr uint8_t kReportSize = 0x74;
constexpr uint8_t kReportId = 0x84;
constexpr uint8_t kReportCount = 0x94;
constexpr uint8_t kPush = 0xA4;
constexpr uint8_t kPop = 0xB4;
constexpr uint8_t kLongItem = 0xFE;

struct Globals {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

}  // namespace

std::optional<ReportLayout> parseReportDescriptor(std::span<const uint8_t> d) {
    Globals globals;
    std::vector<Globals> stack;
    std::map<uint8_t, uint64_t> outputBits;  // by report id
    bool numbered = false;
    size_t at = 0;
    while (at < d.size()) {
        const uint8_t prefix = d[at];
        if (prefix == kLongItem) return std::nullopt;
        // Size code 3 means four data bytes.
        const size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if (at + 1 + size > d.size()) return std::nullopt;
        uint32_t value = 0;
        // Item data is little-endian.
        for (size_t i = 0; i < size; ++i) value |= uint32_t{d[at + 1 + i]} << (8 * i);
        switch (prefix & 0xFC) {
        case kReportSize: globals.reportSize = value; break;
        case kReportCount: globals.reportCount = value; break;
        case kReportId:
            globals.reportId = static_cast<uint8_t>(value);
            numbered = true;
            break;
        case kPush: stack.push_back(globals); break;
        case kPop:
            if (stack.empty()) return std::nullopt;
            globals = stack.back();
            stack.pop_back();
            break;
        case kOutput:
            // For example, Report Size 8 and Report Count 19 add 152 bits.
            outputBits[globals.reportId] += uint64_t{globals.reportSize} * globals.reportCount;
            break;
        default: break;
        }
        at += 1 + size;
    }
    ReportLayout layout;
    layout.numberedReports = numbered;
    for (const auto& [id, bits] : outputBits) {
        // Rounded up to whole bytes plus one id byte, even for unnumbered reports: 152 bits gives
        // 20; no Output item leaves 0.
        const size_t length = static_cast<size_t>((bits + 7) / 8) + 1;
        if (length > layout.outputReportLength) layout.outputReportLength = length;
    }
    return layout;
}

}  // namespace platform::hid
