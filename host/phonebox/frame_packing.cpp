/*
 * Builds the byte frames of the box commands: FE FE, the command code, its parameters, then FF FF.
 * Builders check their arguments and answer nullopt on refused input. They cut texts at whole
 * CP936 characters with WholeCharPrefix and pack digit strings two to a byte with PackDigits.
 * Unused number room is filled with F0 bytes or 0F codes. PhoneBookFrames lays out a 48-byte
 * record and sends it as three 16-byte blocks, each framed after its block number.
 */
#include "host/phonebox/frame_packing.h"

#include <algorithm>

namespace halvane {

namespace {

constexpr size_t kMaxDialDigits = 16;
constexpr size_t kMaxRecordDigits = 15;
constexpr size_t kMaxRecordText = 7;
constexpr size_t kMaxWaitingText = 21;
constexpr size_t kRecordSize = 48;
constexpr size_t kRecordTextEnd = 24;  // name, 00, company, 00 fill bytes 1-23
constexpr size_t kNumberField = 8;

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Packs two decimal digits into one byte, e.g. 59 becomes 0x59. It holds only for 0-99, which the
// callers' range checks ensure.
uint8_t Bcd(int32_t value) { return static_cast<uint8_t>((value / 10) << 4 | (value % 10)); }

int32_t DaysIn(int32_t year, int32_t month) {
    switch (month) {
    // Every fourth year counts as a leap year; for the years 2000-2099 that ClockFrame accepts,
    // this matches the calendar.
    case 2: return year % 4 == 0 ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
    }
}

// One code of SetOutsideLineCodes: blank 0F, "*" 0A, "#" 0C, else the first digit of a
// text that compares between "0" and "9" ("12" gives 1, "90" is refused).
std::optional<uint8_t> LineCode(std::string_view code) {
    if (code.empty() || code == " ") return 0x0F;
    if (code == "*") return 0x0A;
    if (code == "#") return 0x0C;
    if (code >= std::string_view("0") && code <= std::string_view("9")) return static_cast<uint8_t>(code[0] - '0');
    return std::nullopt;
}

void PutNumber(std::array<uint8_t, kRecordSize>& record, size_t at, std::string_view digits) {
    // Cutting to 16 digits gives at most 8 packed bytes, which fits the 8-byte number field. The
    // caller has already checked that these are digits.
    std::vector<uint8_t> packed = PackDigits(digits.substr(0, kMaxDialDigits));
    std::copy(packed.begin(), packed.end(), record.begin() + at);
}

}  // namespace

std::string_view WholeCharPrefix(std::string_view text, size_t maxBytes) {
    size_t end = 0;
    while (end < text.size()) {
        const auto lead = static_cast<uint8_t>(text[end]);
        // A byte from 0x81 to 0xFE starts a two-byte character only when another byte follows it;
        // a lone trailing lead byte counts as one. The loop stops at the first character that
        // would pass maxBytes, so "a" followed by a two-byte character, with maxBytes 2, yields
        // "a".
        const size_t width = lead >= 0x81 && lead <= 0xFE && end + 1 < text.size() ? 2 : 1;
        if (end + width > maxBytes) break;
        end += width;
    }
    return text.substr(0, end);
}

std::vector<uint8_t> PackDigits(std::string_view digits) {
    std::vector<uint8_t> out;
    // For example, "123" packs to 0x12 0x3F, with the lone last digit taking F as its low nibble.
    // Characters are not checked here, so callers must pass digits only.
    for (size_t i = 0; i < digits.size(); i += 2) {
        const uint8_t high = static_cast<uint8_t>(digits[i] - '0');
        const uint8_t low = i + 1 < digits.size() ? static_cast<uint8_t>(digits[i + 1] - '0') : 0x0F;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return out;
}

BoxFrame MakeFrame(uint8_t code, const std::vector<uint8_t>& params) {
    // For example, MakeFrame(0x80) yields FE FE 80 FF FF.
    BoxFrame frame{0xFE, 0xFE, code};
    frame.insert(frame.end(), params.begin(), params.end());
    frame.push_back(0xFF);
    frame.push_back(0xFF);
    return frame;
}

std::optional<BoxFrame> ClockFrame(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
    // DaysIn makes the day check calendar-exact: 2023-02-29 is refused and 2024-02-29 accepted.
    if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    // Only the last two digits of the year are sent, so 2024 goes as 0x24.
    return MakeFrame(0x82, {Bcd(year - 2000), Bcd(month), Bcd(day), Bcd(hour), Bcd(minute)});
}

std::optional<std::array<BoxFrame, 3>> PhoneBookFrames(int32_t recType, std::string_view name,
                                                       std::string_view company, std::string_view tel1,
                                                       std::string_view tel2, std::string_view tel3) {
    if (recType < 1 || recType > 3 || !AllDigits(tel1) || !AllDigits(tel2) || !AllDigits(tel3)) return std::nullopt;
    std::array<uint8_t, kRecordSize> record{};
    // Types 1-3 are stored as 0-2.
    record[0] = static_cast<uint8_t>(recType - 1);
    // Name, 00, company, 00 must stay inside bytes 1-23: the company gives way first.
    constexpr size_t kTextRoom = kRecordTextEnd - 1 - 2;
    name = WholeCharPrefix(name, kTextRoom);
    company = WholeCharPrefix(company, kTextRoom - name.size());
    size_t at = 1;
    for (char c : name) record[at++] = static_cast<uint8_t>(c);
    // The skipped byte stays 0 from the zero-initialised record and forms the 00 after the name;
    // the byte after the company is likewise left 00.
    ++at;
    for (char c : company) record[at++] = static_cast<uint8_t>(c);
    // Bytes 24-47 are filled with F0 before the numbers go in, so number bytes no digit reaches
    // stay F0.
    std::fill(record.begin() + kRecordTextEnd, record.end(), 0xF0);
    PutNumber(record, kRecordTextEnd, tel1);
    PutNumber(record, kRecordTextEnd + kNumberField, tel2);
    PutNumber(record, kRecordTextEnd + 2 * kNumberField, tel3);
    std::array<BoxFrame, 3> frames;
    for (size_t block = 0; block < 3; ++block) {
        std::vector<uint8_t> params{static_cast<uint8_t>(block)};
        // Block k carries record bytes 16k to 16k+15 after its block number, so the name and
        // company can run across block 0 and block 1.
        params.insert(params.end(), record.begin() + block * 16, record.begin() + block * 16 + 16);
        frames[block] = MakeFrame(0x84, params);
    }
    return frames;
}

std::optional<BoxFrame> MemoryKeyFrame(int32_t key, std::string_view digits) {
    if (key < 0 || key > 36) return std::nullopt;
    // Key 0 sends eight F0 bytes and ignores the digits. Other keys cut the digits to 16 and then
    // refuse any non-digit.
    std::vector<uint8_t> params{static_cast<uint8_t>(key), 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
    if (key != 0) {
        digits = digits.substr(0, kMaxDialDigits);
        if (!AllDigits(digits)) return std::nullopt;
        std::vector<uint8_t> packed = PackDigits(digits);
        std::copy(packed.begin(), packed.end(), params.begin() + 1);
    }
    return MakeFrame(0x88, params);
}

std::optional<BoxFrame> OutsideLineCodesFrame(std::string_view code1, std::string_view code2) {
    std::optional<uint8_t> c1 = LineCode(code1), c2 = LineCode(code2);
    if (!c1 || !c2) return std::nullopt;
    return MakeFrame(0x8C, {*c1, *c2, 0x0F, 0x0F});
}

std::optional<BoxFrame> LedKeyFrame(int32_t btnId) {
    if (btnId < 0 || btnId > 3) return std::nullopt;
    // A btnId of 0 gives 0xFF, because 0 − 1 wraps in the cast to uint8_t.
    return MakeFrame(0x90, {static_cast<uint8_t>(btnId - 1)});
}

std::optional<BoxFrame> HangUpFrame(int32_t line) {
    if (line < 0 || line > 2) return std::nullopt;
    return MakeFrame(0x91, {static_cast<uint8_t>(line - 1)});
}

std::optional<BoxFrame> DialFrame(uint8_t mode, std::string_view digits) {
    digits = digits.substr(0, kMaxDialDigits);
    // The digits are cut to 16 before the check, so characters past the 16th are never examined.
    // An empty number is refused.
    if (digits.empty() || !AllDigits(digits)) return std::nullopt;
    std::vector<uint8_t> params{mode};
    std::vector<uint8_t> packed = PackDigits(digits);
    params.insert(params.end(), packed.begin(), packed.end());
    return MakeFrame(0x92, params);
}

std::optional<BoxFrame> ReadRecordFrame(std::string_view digits, std::string_view text) {
    digits = digits.substr(0, kMaxRecordDigits);
    if (!AllDigits(digits)) return std::nullopt;
    std::vector<uint8_t> params = PackDigits(digits);
    // An odd digit count already ends in an F nibble, so only an even count gets an extra F0 byte:
    // "12" gives 12 F0, and "123" gives 12 3F. Then come up to 7 text bytes and a 00 terminator.
    if (digits.size() % 2 == 0) params.push_back(0xF0);
    for (char c : WholeCharPrefix(text, kMaxRecordText)) params.push_back(static_cast<uint8_t>(c));
    params.push_back(0x00);
    return MakeFrame(0x97, params);
}

BoxFrame WaitingTextFrame(std::string_view text) {
    std::vector<uint8_t> params;
    // No argument is refused, so this always yields a frame with at most 21 text bytes.
    for (char c : WholeCharPrefix(text, kMaxWaitingText)) params.push_back(static_cast<uint8_t>(c));
    return MakeFrame(0x9A, params);
}

std::optional<BoxFrame> KeyFrame(std::string_view key) {
    if (key.empty()) return std::nullopt;
    const char c = key[0];
    // Only the first character counts: "12" sends key 1.
    if (c >= '0' && c <= '9') return MakeFrame(0xA2, {static_cast<uint8_t>(c - '0')});
    if (c == '*') return MakeFrame(0xA2, {0x0A});
    if (c == '#') return MakeFrame(0xA2, {0x0C});
    return std::nullopt;
}

}  // namespace halvane
