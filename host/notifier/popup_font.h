// A toast's fonts, and the measuring of word-wrapped message text that centring needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/notifier/toast_background.h"

namespace halvane {

struct PopupFont {
    std::string family;  // empty: the desktop's default face
    int32_t sizePt = 9;
    bool bold = false;
    bool underline = false;
    Rgb colour{0, 0, 0};
    friend bool operator==(const PopupFont&, const PopupFont&) = default;
};

// The start of a word-wrapped text that a box can show: whole lines, in bytes of the text,
// and their height in pixels.
struct FittingText {
    size_t bytes = 0;
    int32_t height = 0;
    friend bool operator==(const FittingText&, const FittingText&) = default;
};

// Text word-wrapped into width pixels (CR, LF and CR LF break lines): the lines from the
// top that fit into maxHeight pixels, at least the first. The work is bounded by what
// fits, however long the text.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual FittingText fit(std::string_view utf8, const PopupFont& font, int32_t width, int32_t maxHeight) const = 0;
};

}  // namespace halvane
