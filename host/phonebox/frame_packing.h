// The bytes of the box commands' frames, built from validated arguments: none when the
// arguments are refused. Texts are CP936 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace halvane {

using BoxFrame = std::vector<uint8_t>;

// The longest prefix of at most maxBytes that ends at a whole CP936 character.
std::string_view WholeCharPrefix(std::string_view cp936, size_t maxBytes);
// Two decimal digits a byte, the first in the high nibble; an odd count ends in F.
std::vector<uint8_t> PackDigits(std::string_view digits);

// FE FE, code, params, FF FF.
BoxFrame MakeFrame(uint8_t code, const std::vector<uint8_t>& params = {});

std::optional<BoxFrame> ClockFrame(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute);
// The 48-byte record sent as blocks 0, 1, 2.
std::optional<std::array<BoxFrame, 3>> PhoneBookFrames(int32_t recType, std::string_view name,
                                                       std::string_view company, std::string_view tel1,
                                                       std::string_view tel2, std::string_view tel3);
std::optional<BoxFrame> MemoryKeyFrame(int32_t key, std::string_view digits);
std::optional<BoxFrame> OutsideLineCodesFrame(std::string_view code1, std::string_view code2);
std::optional<BoxFrame> LedKeyFrame(int32_t btnId);
std::optional<BoxFrame> HangUpFrame(int32_t line);
std::optional<BoxFrame> DialFrame(uint8_t mode, std::string_view digits);
std::optional<BoxFrame> ReadRecordFrame(std::string_view digits, std::string_view text);
BoxFrame WaitingTextFrame(std::string_view text);
std::optional<BoxFrame> KeyFrame(std::string_view key);

}  // namespace halvane
