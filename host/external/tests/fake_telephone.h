// The telephone box for the script object's tests: every command as a line with its
// arguments (texts as hex bytes when not plain ASCII), results the test scripts.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/phonebox/telephone_service.h"

namespace halvane::testing {

// Logs each box command as one text line into `lines` and answers `result` for it, so a test can
// script a box that refuses commands by setting `result` to false.
class RecordingBoxCommands final : public BoxCommands {
public:
    bool QueryBox() override { return log("QueryBox"); }
    bool SetClock(int32_t y, int32_t m, int32_t d, int32_t h, int32_t mi) override {
        return log("SetClock " + std::to_string(y) + " " + std::to_string(m) + " " + std::to_string(d) + " " +
                   std::to_string(h) + " " + std::to_string(mi));
    }
    bool AddPhoneBookRecord(int32_t type, std::string_view name, std::string_view company, std::string_view tel1,
                            std::string_view tel2, std::string_view tel3) override {
        return log("AddPhoneBookRecord " + std::to_string(type) + " " + bytes(name) + " " + bytes(company) + " " +
                   bytes(tel1) + " " + bytes(tel2) + " " + bytes(tel3));
    }
    bool ClearPhoneBook() override { return log("ClearPhoneBook"); }
    bool SetMemoryKey(int32_t key, std::string_view digits) override {
        return log("SetMemoryKey " + std::to_string(key) + " " + bytes(digits));
    }
    bool SetOutsideLineCodes(std::string_view c1, std::string_view c2) override {
        return log("SetOutsideLineCodes " + bytes(c1) + " " + bytes(c2));
    }
    // The two flags are written as adjacent digits with no space between them, so
    // SetRecording(true, false) logs "SetRecording 10".
    bool SetRecording(bool a, bool b) override { return log("SetRecording " + std::to_string(a) + std::to_string(b)); }
    bool PressLedKey(int32_t id) override { return log("PressLedKey " + std::to_string(id)); }
    bool HangUp(int32_t line) override { return log("HangUp " + std::to_string(line)); }
    bool Dial(uint8_t mode, std::string_view digits) override {
        return log("Dial " + std::to_string(mode) + " " + bytes(digits));
    }
    bool ReadRecord(std::string_view digits, std::string_view text) override {
        return log("ReadRecord " + bytes(digits) + " " + bytes(text));
    }
    bool PlayMusic(bool on) override { return log("PlayMusic " + std::to_string(on)); }
    bool SetWaitingText(std::string_view text) override { return log("SetWaitingText " + bytes(text)); }
    bool PressKey(std::string_view key) override { return log("PressKey " + bytes(key)); }
    bool SetReadRecordMode(bool on) override { return log("SetReadRecordMode " + std::to_string(on)); }
    bool ReplyA7() override { return log("ReplyA7"); }

    // A text as the box gets it: "[]" for empty, ASCII as is, anything else as hex bytes.
    static std::string bytes(std::string_view text) {
        if (text.empty()) return "[]";
        bool ascii = true;
        // Only bytes 0x21 to 0x7E count as plain, so a space or control byte turns the whole text
        // into hex: "12" is logged as "12", but "1 2" is logged as "312032".
        for (char c : text) ascii = ascii && static_cast<unsigned char>(c) >= 0x21 && static_cast<unsigned char>(c) < 0x7F;
        if (ascii) return std::string(text);
        std::string out;
        char hex[4];
        for (char c : text) {
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
            out += hex;
        }
        return out;
    }

    // Not owned by this object; while it is null, commands are still answered with `result` but
    // nothing is recorded.
    std::vector<std::string>* lines = nullptr;
    bool result = true;

private:
    // Records the line before answering, so a command that is set to fail still appears in the
    // log.
    bool log(std::string line) {
        if (lines) lines->push_back(std::move(line));
        return result;
    }
};

// Hands out the same RecordingBoxCommands and BoxState on every call. Its own `lines` is separate
// from commands.lines, so a test that wants a single log points both at the same vector.
class FakeTelephone final : public TelephoneService {
public:
    BoxCommands& boxCommands() override { return commands; }
    BoxState& boxState() override { return state; }
    void setPlayRoute() override {
        if (lines) lines->push_back("SetPlayRoute");
    }
    void storeAreaCode(std::string_view code) override {
        // The throw comes before recording, so a failed write leaves no AREACODE line in the log.
        if (failWrite) throw std::runtime_error("config.ini cannot be written");
        if (lines) lines->push_back("AREACODE " + std::string(code));
    }

    RecordingBoxCommands commands;
    BoxState state;
    std::vector<std::string>* lines = nullptr;
    bool failWrite = false;
};

}  // namespace halvane::testing
