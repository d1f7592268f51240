// Measures word-wrapped message text with Pango, the same way the toast draws it: only
// as much of it as could fit is ever laid out.
#pragma once

#include <pango/pango.h>

#include "host/notifier/popup_font.h"
#include "host/notifier/popup.h"

namespace halvane {

// A layout of the text in the font, wrapped at word (then character) boundaries into
// width pixels; the caller frees it.
PangoLayout* NewToastLayout(PangoContext* context, std::string_view utf8, const PopupFont& font, int32_t width,
                            Alignment alignment);

// The lines of a laid-out text, from the top, that fit into maxHeight pixels (at least the
// first); overflows (if given) is set when a line did not fit.
FittingText FitLines(PangoLayout* layout, int32_t maxHeight, bool* overflows = nullptr);

class PangoTextMeasurer : public TextMeasurer {
public:
    PangoTextMeasurer();
    ~PangoTextMeasurer() override;
    PangoTextMeasurer(const PangoTextMeasurer&) = delete;
    PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

    FittingText fit(std::string_view utf8, const PopupFont& font, int32_t width, int32_t maxHeight) const override;

private:
    PangoContext* context_;
};

}  // namespace halvane
