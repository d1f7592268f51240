/*
 * Pass pops each queued frame and hands it to Dispatch, which turns the frame's code into an event
 * number, a value of p1 + 1, a parameter and a text; FirePhoneEvent then filters by event and
 * value, updates BoxState and calls the page. Codes outside the telephone events set their
 * acknowledgement flag, the status frame also picks the phone type, and an A7 request is answered
 * at once.
 */
#include "host/phonebox/phone_events.h"

namespace halvane {

namespace {

constexpr uint8_t kStatusFrame = 0x80;
constexpr uint8_t kRequestA7 = 0xA7;
// The status frame's p6 (frame byte 8) needs a frame of at least 11 bytes.
constexpr size_t kStatusLength = 11;
// A code-11 frame's digits run from byte 5 to the closing FF FF.
constexpr size_t kDigitsStart = 5;

bool OneOrTwo(int32_t value) { return value == 1 || value == 2; }

}  // namespace

// Reads the high nibble before the low one and stops at the first F, so bytes 0x12 0x3F give
// "123".
std::string DecodeDialDigits(const uint8_t* bytes, size_t count) {
    std::string text;
    auto put = [&](uint8_t nibble) {
        if (nibble == 0x0F) return false;
        if (nibble <= 9) text += static_cast<char>('0' + nibble);
        else if (nibble == 0x0A) text += '*';
        else text += '#';
        return true;
    };
    for (size_t i = 0; i < count; ++i) {
        if (!put(bytes[i] >> 4) || !put(bytes[i] & 0x0F)) break;
    }
    return text;
}

void PhoneEventDispatcher::Pass() {
    while (!queue_.empty()) {
        const PhoneFrame frame = queue_.pop();
        Dispatch(frame);
        loop_.pumpOnce();
    }
}

void PhoneEventDispatcher::Dispatch(const PhoneFrame& f) {
    const uint8_t code = f.code();
    // A missing p1 reads as 0, so value is then 1.
    const int32_t value = f.param(1) + 1;
    switch (code) {
    case 0x11: {
        // Digit bytes are those between byte 5 and the closing FF FF: a 10-byte frame gives 3, and
        // one shorter than 7 gives none.
        const size_t count = f.length >= kDigitsStart + 2 ? f.length - kDigitsStart - 2 : 0;
        FirePhoneEvent(1, value, f.param(2), DecodeDialDigits(f.bytes.data() + kDigitsStart, count));
        return;
    }
    case 0x12: FirePhoneEvent(0, 0, 0, ""); return;
    case 0x19:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x1D:
    // Codes 0x19 to 0x1E become events 2 to 7.
    case 0x1E: FirePhoneEvent(code - 0x19 + 2, value, 0, ""); return;
    case 0x1F: {
        const uint8_t key = f.param(2);
        // Key 0x0A reads as "*" and any other key above 9 as "#".
        const std::string text = key <= 9 ? std::string(1, static_cast<char>('0' + key)) : key == 0x0A ? "*" : "#";
        FirePhoneEvent(8, value, key, text);
        return;
    }
    case 0x20: FirePhoneEvent(12, 1, 0, ""); return;
    case 0x21: FirePhoneEvent(12, 0, 0, ""); return;
    case 0x22: FirePhoneEvent(9, value, 0, ""); return;
    case 0x23: FirePhoneEvent(11, 0, 0, ""); return;
    case kStatusFrame:
        flags_.set(kStatusFrame);
        // A shorter status frame, or an unknown type byte, keeps the old name.
        if (f.length >= kStatusLength) {
            switch (f.bytes[8]) {
            case 0x20: state_.PhoneTypeName = "E8"; break;
            case 0x10: state_.PhoneTypeName = "E7"; break;
            case 0x00:
            case 0x01: state_.PhoneTypeName = "E6"; break;
            default: break;
            }
        }
        FirePhoneEvent(10, 0, 0, "");
        return;
    // An A7 request sets no flag.
    case kRequestA7: commands_.ReplyA7(); return;
    default: flags_.set(code); return;
    }
}

void PhoneEventDispatcher::FirePhoneEvent(int32_t event, int32_t value, int32_t param, std::string_view text) {
    switch (event) {
    case 0:
        // The clock is sent before the page hears of the event.
        SetBoxClock();
        page_.PhoneState(event, value, param, text);
        return;
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
        if (OneOrTwo(value)) page_.PhoneState(event, value, param, text);
        return;
    case 2:
    case 3:
        if (!OneOrTwo(value)) return;
        // CurrentLine is set before the page call, so the page already reads the new line.
        state_.CurrentLine = value;
        page_.PhoneState(event, value, param, text);
        if (event == 3) state_.IsReadingRecord = false;
        return;
    case 4:
    case 5: page_.PhoneState(event, value, param, text); return;
    // Event 10 reaches no page call.
    case 10: SetBoxClock(); return;
    case 12:
        if (value != 0 && value != 1) return;
        page_.PhoneState(event, value, param, text);
        if (value == 0) state_.IsReadingRecord = false;
        return;
    default: return;
    }
}

void PhoneEventDispatcher::SetBoxClock() {
    const BoxDateTime t = localNow_();
    commands_.SetClock(t.year, t.month, t.day, t.hour, t.minute);
}

}  // namespace halvane
