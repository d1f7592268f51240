/*
 * Implements the bridge's HID device over the fake loop. write logs and checks each output report
 * and acts on its command byte: baud and format are stored, a ready request schedules the ready
 * byte, and a data report goes to dataToBox, which queues the bytes on a simulated UART to the box
 * and schedules the "sent" reports. sendToHost cuts the box's frames into padded data reports.
 * Every report for the host passes through deliverAt, and unplugged_ silences any delivery still
 * pending.
 */
#include "host/phonebox/tests/sim/sim_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/phonebox/tests/sim/sim_box.h"

namespace halvane::sim {

// Example: 14 bytes take (14·10·1000 + 4799) / 4800 = 30 ms.
int64_t SimBridge::TransitMs(size_t bytes) {
    // 10 bits a byte at 4800 baud, rounded up to whole milliseconds.
    return static_cast<int64_t>((bytes * 10 * 1000 + 4799) / 4800);
}

std::vector<std::vector<uint8_t>> SimBridge::commands() const {
    std::vector<std::vector<uint8_t>> out;
    for (const WrittenReport& r : written) {
        if (r.bytes.size() < 2) continue;
        const uint8_t op = r.bytes[1];
        size_t length = 0;
        // The length includes the command byte, so the report 00 A0 03 x y z comes out as A0 03 x
        // y z.
        if (op == 0xB0) length = 5;
        else if (op == 0xB3) length = 3;
        else if (op == 0xB4) length = 2;
        else if (op == 0xA0 && r.bytes.size() > 2) length = 2 + r.bytes[2];
        // A report shorter than its command is copied only as far as it goes; an unknown command
        // yields an empty entry.
        length = std::min(length, r.bytes.size() - 1);
        out.emplace_back(r.bytes.begin() + 1, r.bytes.begin() + 1 + static_cast<std::ptrdiff_t>(length));
    }
    return out;
}

bool SimBridge::write(std::span<const uint8_t> report) {
    // An unplugged device neither records nor accepts the report.
    if (unplugged_) return false;
    written.push_back({loop_.now(), std::vector<uint8_t>(report.begin(), report.end())});
    // A refused write is still logged, so tests see the attempt, but none of the checks or actions
    // below run.
    if (failWrites > 0) {
        --failWrites;
        return false;
    }
    EXPECT_EQ(report.size(), outputLength) << "output report length";
    for (size_t i = 20; i < report.size(); ++i) EXPECT_EQ(report[i], 0) << "padding byte " << i;
    if (report.size() < 3) {
        ADD_FAILURE() << "output report too short";
        return true;
    }
    EXPECT_EQ(report[0], 0) << "report id";
    switch (report[1]) {
    case 0xB0:
        if (report.size() >= 6) {
            const int32_t x = report[4], y = report[5];
            // Example: x 0x02 and y 0x70 give 3000000 / (0x0270 + 1) = 3000000 / 625 = 4800.
            baud = x == 0x08 ? 12000 / (y + 1) : 3000000 / ((x << 8 | y) + 1);
        }
        break;
    case 0xB3: format = report[3]; break;
    case 0xB4:
        // The request is counted before the knobs decide, so lost ready reports still show in
        // readyRequests.
        ++readyRequests;
        if (neverReady) break;
        if (dropReady > 0) {
            --dropReady;
            break;
        }
        deliverAt(loop_.now() + readyDelayMs, {readyByte});
        break;
    case 0xA0: {
        const size_t n = report[2];
        // The count must be 1 to 14 and must fit inside the report.
        if (n == 0 || n > 14 || 3 + n > report.size()) {
            ADD_FAILURE() << "bad data report count " << n;
            break;
        }
        dataToBox(std::vector<uint8_t>(report.begin() + 3, report.begin() + 3 + static_cast<std::ptrdiff_t>(n)));
        break;
    }
    default: ADD_FAILURE() << "unknown bridge command " << int{report[1]};
    }
    return true;
}

void SimBridge::dataToBox(std::vector<uint8_t> bytes) {
    // Transfers to the box run one after another. Example: 14 bytes written at 100 ms finish at
    // 130 ms, and a second report written at 110 ms starts at 130 ms.
    const int64_t start = std::max(loop_.now(), toBoxFreeAt_);
    const int64_t done = start + (uartTiming ? TransitMs(bytes.size()) : 1);
    toBoxFreeAt_ = done;
    uartToBox.insert(uartToBox.end(), bytes.begin(), bytes.end());
    loop_.postForeign(
        [this, bytes] {
            if (unplugged_) return;
            if (box_) box_->receive(bytes);
        },
        done - loop_.now());
    // Dropping loses only the "sent" report; the box still gets its bytes.
    if (dropSent > 0) {
        --dropSent;
        return;
    }
    deliverAt(done, {0xA2});
    if (doubleSent) deliverAt(done, {0xA2});
}

void SimBridge::sendToHost(std::span<const uint8_t> bytes, int64_t delayMs) {
    // Each chunk lands one transit time after the previous one. Example: 20 bytes with rxChunk 14
    // and now + delay = 10 become reports of 14 and 6 bytes, at 40 ms and 53 ms.
    int64_t at = std::max(loop_.now() + delayMs, toHostFreeAt_);
    for (size_t i = 0; i < bytes.size(); i += rxChunk) {
        const size_t n = std::min(rxChunk, bytes.size() - i);
        std::vector<uint8_t> report{0xA0, static_cast<uint8_t>(n)};
        report.insert(report.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                      bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
        if (report.size() < inputReportLength) report.resize(inputReportLength, 0);
        at += uartTiming ? TransitMs(n) : 1;
        deliverAt(at, std::move(report));
    }
    toHostFreeAt_ = at;
}

void SimBridge::sendReport(std::vector<uint8_t> data, int64_t delayMs) {
    deliverAt(loop_.now() + delayMs, std::move(data));
}

// What the device's read thread does: at that moment it posts the report to the loop.
void SimBridge::deliverAt(int64_t at, std::vector<uint8_t> data) {
    loop_.postForeign(
        [this, data = std::move(data)] {
            if (unplugged_) return;
            loop_.post([this, data] {
                if (!unplugged_ && onInput_) onInput_(data);
            });
        },
        std::max<int64_t>(0, at - loop_.now()));
}

void SimBridge::unplug() {
    unplugged_ = true;
    readFails();
}

void SimBridge::readFails() {
    loop_.post([this] {
        // The handler is copied first, so it can call setHandlers without destroying the function
        // while that function runs.
        UnplugHandler handler = onUnplug_;
        if (handler) handler();
    });
}

void SimBridge::setHandlers(InputHandler onInput, UnplugHandler onUnplug) {
    onInput_ = std::move(onInput);
    onUnplug_ = std::move(onUnplug);
}

}  // namespace halvane::sim
