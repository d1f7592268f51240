#include "host/textutil/text_utils.h"

#include "platform/text/utf16.h"

namespace halvane {

namespace {

// In UTF-8 a whole character's encoding only ever matches at a character
// boundary, so searching for it finds exactly the code point.
std::string encoded(char32_t c) {
    std::string out;
    platform::text::appendUtf8(out, c);
    return out;
}

}  // namespace

std::string ReplaceAllChar(std::string_view s, char32_t oldChar, std::string_view newText) {
    const std::string needle = encoded(oldChar);
    std::string out;
    out.reserve(s.size());
    size_t from = 0;
    for (size_t at; (at = s.find(needle, from)) != std::string_view::npos; from = at + needle.size()) {
        out.append(s.substr(from, at - from));
        out.append(newText);
    }
    out.append(s.substr(from));
    return out;
}

std::vector<std::string> SplitString(std::string_view s, char32_t sep) {
    std::vector<std::string> items;
    if (s.empty()) return items;
    const std::string needle = encoded(sep);
    size_t from = 0;
    for (size_t at; (at = s.find(needle, from)) != std::string_view::npos; from = at + needle.size()) {
        items.emplace_back(s.substr(from, at - from));
    }
    items.emplace_back(s.substr(from));
    return items;
}

}  // namespace halvane
