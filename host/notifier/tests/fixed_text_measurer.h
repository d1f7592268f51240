// Text-measuring double: every code point 6 pixels wide, lines 13 pixels high, words
// wrapped greedily at blanks.
#pragma once

#include <string>

#include "host/notifier/popup_font.h"

namespace halvane {

class FixedTextMeasurer : public TextMeasurer {
public:
    static constexpr int32_t kCharWidth = 6;
    static constexpr int32_t kLineHeight = 13;

    int32_t wrappedHeight(std::string_view text, const PopupFont&, int32_t width) const override {
        const int32_t perLine = std::max<int32_t>(1, width / kCharWidth);
        int32_t lines = 0;
        size_t start = 0;
        while (true) {
            size_t end = text.find_first_of("\r\n", start);
            lines += wrappedLines(text.substr(start, end == std::string_view::npos ? end : end - start), perLine);
            if (end == std::string_view::npos) break;
            start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
        }
        return lines * kLineHeight;
    }

private:
    static int32_t codePoints(std::string_view s) {
        int32_t n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    }
    static int32_t wrappedLines(std::string_view line, int32_t perLine) {
        int32_t lines = 1;
        int32_t used = 0;
        size_t start = 0;
        while (start <= line.size()) {
            size_t end = line.find(' ', start);
            const int32_t word = codePoints(line.substr(start, end == std::string_view::npos ? end : end - start));
            const int32_t need = used == 0 ? word : used + 1 + word;
            if (need > perLine && used > 0) {
                ++lines;
                used = word;
            } else {
                used = need;
            }
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        return lines;
    }
};

}  // namespace halvane
