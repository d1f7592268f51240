/*
 * Looks up a polling method name from a page among kTimerCallbackNames, folding only ASCII
 * letters.
 */
#include "host/windowmethods/timer_callback_name.h"

#include <algorithm>

namespace halvane {
namespace {

// Only A to Z are folded; every other byte, UTF-8 included, must match exactly.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<std::string_view> FindTimerCallback(std::string_view cbFun) {
    // substr clamps to the input length. ranges::equal also needs equal lengths, so a prefix or a
    // longer key never matches.
    const std::string_view key = cbFun.substr(0, 255);
    for (std::string_view name : kTimerCallbackNames) {
        if (std::ranges::equal(key, name, [](char a, char b) { return AsciiLower(a) == AsciiLower(b); })) return name;
    }
    return std::nullopt;
}

}  // namespace halvane
