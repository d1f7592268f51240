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

// Height in pixels of text word-wrapped into width pixels; CR, LF and CR LF break lines.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual int32_t wrappedHeight(std::string_view utf8, const PopupFont& font, int32_t width) const = 0;
};

}  // namespace halvane
