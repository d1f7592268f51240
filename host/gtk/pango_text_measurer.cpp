#include "host/gtk/pango_text_measurer.h"

#include <pango/pangocairo.h>

#include <string>

namespace halvane {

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

PangoTextMeasurer::PangoTextMeasurer()
    : context_(pango_font_map_create_context(pango_cairo_font_map_get_default())) {
    // Screen pixels are points at 96 dpi, as the toolkit draws them.
    pango_cairo_context_set_resolution(context_, 96.0);
}

PangoTextMeasurer::~PangoTextMeasurer() {
    g_object_unref(context_);
}

int32_t PangoTextMeasurer::wrappedHeight(std::string_view utf8, const PopupFont& font, int32_t width) const {
    PangoLayout* layout = NewToastLayout(context_, utf8, font, width, Alignment::Left);
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return h;
}

}  // namespace halvane
