// Every order the host gives the telephone box. Each command validates its arguments,
// queues its frame (three for a phone-book record) and, for most, waits for the box's
// answer of the same code: a 50 ms pumping sleep per poll, 41 polls unless said otherwise.
// True means queued and, for a waiting command, answered in time. Texts are CP936 bytes.
// Answers carry no sequence number: a late answer to an earlier command of the same code
// counts for the next one.
#pragma once

#include <cstdint>
#include <string_view>

namespace halvane {

class BoxCommands {
public:
    virtual ~BoxCommands() = default;

    // 80: the box answers with its status frame; no wait.
    virtual bool QueryBox() = 0;
    // 82 YY MM DD hh mm in BCD; years 2000-2099, real calendar days.
    virtual bool SetClock(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) = 0;
    // 84: a 48-byte record in three frames, each answered before the next goes; type 1-3.
    // Name and company are cut to fit at whole characters, numbers to 16 digits.
    virtual bool AddPhoneBookRecord(int32_t recType, std::string_view name, std::string_view company,
                                    std::string_view tel1, std::string_view tel2, std::string_view tel3) = 0;
    // 86; 151 polls.
    virtual bool ClearPhoneBook() = 0;
    // 88 key + 8 digit bytes; key 0-36 (0 clears the key); 61 polls.
    virtual bool SetMemoryKey(int32_t key, std::string_view digits) = 0;
    // 8C c1 c2 0F 0F: each code "" or " ", "*", "#", or "0" ≤ code ≤ "9".
    virtual bool SetOutsideLineCodes(std::string_view code1, std::string_view code2) = 0;
    // 8F: the box's recording switch; no wait.
    virtual bool SetRecording(bool a, bool b) = 0;
    // 90 (BtnID − 1), BtnID 0-3; 21 polls.
    virtual bool PressLedKey(int32_t btnId) = 0;
    // 91 (Line − 1), Line 0-2; 21 polls.
    virtual bool HangUp(int32_t line) = 0;
    // 92 mode + the first 16 digits packed.
    virtual bool Dial(uint8_t mode, std::string_view digits) = 0;
    // 97: the first 15 digits packed, the first 7 text bytes.
    virtual bool ReadRecord(std::string_view digits, std::string_view text) = 0;
    // 99; no wait.
    virtual bool PlayMusic(bool on) = 0;
    // 9A: the first 21 bytes, cut at a whole character.
    virtual bool SetWaitingText(std::string_view text) = 0;
    // A2: the key of the first character (digit, "*" or "#"); no wait, flags untouched.
    virtual bool PressKey(std::string_view key) = 0;
    // A6; no wait, flags untouched.
    virtual bool SetReadRecordMode(bool on) = 0;
    // A7: the answer to the box's A7 request; always true.
    virtual bool ReplyA7() = 0;
};

}  // namespace halvane
