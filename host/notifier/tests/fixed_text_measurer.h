// Text-measuring double: every code point 6 pixels wide, lines 13 pixels high, words
// wrapped greedily at blanks.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "host/notifier/popup_font.h"

namespace halvane {

class FixedTextMeasurer : public TextMeasurer {
public:
    static constexpr int32_t kCharWidth = 6;
    static constexpr int32_t kLineHeight = 13;

    FittingText fit(std::string_view text, const PopupFont&, int32_t width, int32_t maxHeight) const override {
        // Characters per line, at least 1: a 185-wide label holds 185 / 6 = 30.
        const std::vector<size_t> ends = lineEnds(text, std::max<int32_t>(1, width / kCharWidth));
        // Counts the whole lines that fit the height, at least one and at most all. 120 / 13 = 9
        // lines, 117 pixels, cut where the ninth line ends.
        const size_t lines = std::clamp<size_t>(static_cast<size_t>(std::max(0, maxHeight) / kLineHeight), 1, ends.size());
        return {ends[lines - 1], static_cast<int32_t>(lines) * kLineHeight};
    }

private:
    static int32_t codePoints(std::string_view s) {
        int32_t n = 0;
        // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx).
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    }
    // Where each wrapped line ends, in bytes of the text.
    static std::vector<size_t> lineEnds(std::string_view text, int32_t perLine) {
        std::vector<size_t> ends;
        size_t start = 0;
        while (true) {
            const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
            wrap(text, start, end, perLine, ends);
            if (end == text.size()) break;
            // CR LF is one break, and a lone CR or LF is one too, so CR CR leaves an empty line
            // between.
            start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
        }
        return ends;
    }
    static void wrap(std::string_view text, size_t start, size_t end, int32_t perLine, std::vector<size_t>& ends) {
        int32_t used = 0;
        size_t lineEnd = start;
        // An empty paragraph still yields one line, ending at its start.
        for (size_t word = start; word <= end;) {
            const size_t blank = std::min(text.find(' ', word), end);
            const int32_t length = codePoints(text.substr(word, blank - word));
            const int32_t need = used == 0 ? length : used + 1 + length;
            // A word longer than a whole line stays alone on its line rather than being split.
            if (need > perLine && used > 0) {
                ends.push_back(lineEnd);
                used = length;
            } else {
                used = need;
            }
            // A line's end excludes the blank after its last word.
            lineEnd = blank;
            if (blank == end) break;
            word = blank + 1;
        }
        ends.push_back(lineEnd);
    }
};

}  // namespace halvane
