#include "host/gtk/pango_text_measurer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <string>

#include "platform/text/utf16.h"

namespace halvane {

namespace text = platform::text;

PangoLayout* NewToastLayout(PangoContext* context, std::string_view utf8, const PopupFont& font, int32_t width,
                            Alignment alignment) {
    PangoLayout* layout = pango_layout_new(context);
    // A lone CR ends a line, as it does in the message texts pages send.
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.family.empty() ? "Sans" : font.family.c_str());
    pango_font_description_set_size(desc, font.sizePt * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (font.underline) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    if (width > 0) {
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    switch (alignment) {
    case Alignment::Left: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    case Alignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case Alignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    }
    return layout;
}

FittingText FitLines(PangoLayout* layout, int32_t maxHeight, bool* overflows) {
    FittingText fitting;
    PangoLayoutIter* line = pango_layout_get_iter(layout);
    bool first = true;
    do {
        PangoRectangle extent;
        pango_layout_iter_get_line_extents(line, nullptr, &extent);
        const int32_t bottom = PANGO_PIXELS_CEIL(extent.y + extent.height);
        if (!first && bottom > maxHeight) {
            if (overflows) *overflows = true;
            break;
        }
        const PangoLayoutLine* l = pango_layout_iter_get_line_readonly(line);
        fitting = {static_cast<size_t>(l->start_index + l->length), bottom};
        first = false;
    } while (pango_layout_iter_next_line(line));
    pango_layout_iter_free(line);
    return fitting;
}

namespace {

// Unicode's stream-safe limit: no letter carries more zero-width characters (combining
// marks, joiners) than this; a longer run draws as one smudge, however long.
constexpr int kMostZeroWidthInARun = 30;

// The start of the text that a box could show: at most `characters` of it, and nothing
// from the zero-width character that makes a run too long (the smudge costs as much to
// lay out and draw as pages of text).
std::string_view ShowableStart(std::string_view utf8, int64_t characters) {
    size_t end = 0;
    int run = 0;
    for (int64_t n = 0; n < characters && end < utf8.size(); ++n) {
        size_t next = end;
        const char32_t c = text::decodeUtf8(utf8, next);
        run = g_unichar_iszerowidth(c) ? run + 1 : 0;
        if (run > kMostZeroWidthInARun) break;
        end = next;
    }
    return utf8.substr(0, end);
}

}  // namespace

PangoTextMeasurer::PangoTextMeasurer()
    : context_(pango_font_map_create_context(pango_cairo_font_map_get_default())) {
    // Screen pixels are points at 96 dpi, as the toolkit draws them.
    pango_cairo_context_set_resolution(context_, 96.0);
}

PangoTextMeasurer::~PangoTextMeasurer() {
    g_object_unref(context_);
}

FittingText PangoTextMeasurer::fit(std::string_view utf8, const PopupFont& font, int32_t width,
                                   int32_t maxHeight) const {
    // A line is at least as high as the font's size and holds at most a character per
    // pixel: never more than that is laid out, however long the text.
    const int64_t fontPixels = std::max(1, font.sizePt * 96 / 72);
    const int64_t lines = std::max(0, maxHeight) / fontPixels + 1;
    const std::string_view showable = ShowableStart(utf8, lines * (std::max(0, width) + 1));
    // First a start that likely fills the box (two characters an em); more only while
    // all of it fits and the text goes on.
    for (int64_t characters = lines * std::max<int64_t>(1, 2 * width / fontPixels);; characters *= 2) {
        size_t end = 0;
        for (int64_t n = 0; n < characters && end < showable.size(); ++n) text::decodeUtf8(showable, end);
        PangoLayout* layout = NewToastLayout(context_, showable.substr(0, end), font, width, Alignment::Left);
        bool overflows = false;
        const FittingText fitting = FitLines(layout, maxHeight, &overflows);
        g_object_unref(layout);
        if (overflows || end == showable.size()) return fitting;
    }
}

}  // namespace halvane
