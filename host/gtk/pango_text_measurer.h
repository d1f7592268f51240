// Measures word-wrapped message text with Pango, the same way the toast draws it.
#pragma once

#include <pango/pango.h>

#include "host/notifier/popup_font.h"
#include "host/notifier/popup.h"

namespace halvane {

// A layout of the text in the font, wrapped at word (then character) boundaries into
// width pixels; the caller frees it.
PangoLayout* NewToastLayout(PangoContext* context, std::string_view utf8, const PopupFont& font, int32_t width,
                            Alignment alignment);

class PangoTextMeasurer : public TextMeasurer {
public:
    PangoTextMeasurer();
    ~PangoTextMeasurer() override;
    PangoTextMeasurer(const PangoTextMeasurer&) = delete;
    PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

    int32_t wrappedHeight(std::string_view utf8, const PopupFont& font, int32_t width) const override;

private:
    PangoContext* context_;
};

}  // namespace halvane
