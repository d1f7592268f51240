/*
 * Draws a toast onto a cairo context: the background first, then the title and the message as
 * Pango layouts. The painter owns one Pango context at 96 dpi for its whole life. The title and
 * message layouts are cached, each with the text, font, width and alignment it was built for, so
 * they are rebuilt only when one of those changes. paint and titleRect share the title cache, so
 * measuring the title after painting it reuses the same layout.
 */
#include "host/gtk/toast_painter.h"

#include <pango/pangocairo.h>

#include "host/gtk/pango_text_measurer.h"

namespace halvane {
namespace {

void ShowLayout(cairo_t* cr, PangoLayout* layout, const PopupFont& font, int32_t x, int32_t y) {
    // The font's colour channels run from 0 to 255 and are scaled to cairo's 0 to 1 range, e.g.
    // 153 becomes 0.6.
    cairo_set_source_rgb(cr, font.colour.red / 255.0, font.colour.green / 255.0, font.colour.blue / 255.0);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
}

}  // namespace

ToastPainter::ToastPainter() : context_(pango_font_map_create_context(pango_cairo_font_map_get_default())) {
    // A fixed resolution keeps text sizes the same whatever the display reports.
    pango_cairo_context_set_resolution(context_, 96.0);
}

ToastPainter::~ToastPainter() {
    for (Layout* l : {&title_, &message_})
        if (l->layout) g_object_unref(l->layout);
    g_object_unref(context_);
}

PangoLayout* ToastPainter::layoutOf(Layout& cached, std::string_view text, const PopupFont& font, int32_t width,
                                    Alignment alignment) {
    // The cached layout is reused only if all four of text, font, width and alignment match what
    // it was built with.
    if (cached.layout && cached.text == text && cached.font == font && cached.width == width &&
        cached.alignment == alignment)
        return cached.layout;
    // The cache holds one reference, so the old layout is released before the new one replaces it.
    if (cached.layout) g_object_unref(cached.layout);
    cached = Layout{NewToastLayout(context_, text, font, width, alignment), std::string(text), font, width, alignment};
    return cached.layout;
}

void ToastPainter::paint(cairo_t* cr, const TfrmPopUp& toast) {
    RenderToastBackground(cr, toast.background(), toast.targetWidth(), toast.targetHeight());
    // The surface's font options; the layouts are laid out again only if they differ.
    pango_cairo_update_context(cr, context_);
    // With no title nothing is drawn for it, and no title layout is built.
    if (!toast.title().empty()) {
        ShowLayout(cr, layoutOf(title_, toast.title(), toast.titleFont(), 0, Alignment::Left), toast.titleFont(),
                   toast.titlePosition().x, toast.titlePosition().y);
    }
    const platform::ui::ScreenRect& label = toast.labelRect();
    ShowLayout(cr, layoutOf(message_, toast.shownText(), toast.messageFont(), label.width, toast.textAlignment()),
               toast.messageFont(), label.left, label.top);
}

platform::ui::ScreenRect ToastPainter::titleRect(const TfrmPopUp& toast) {
    // An empty title gives an empty rectangle without building a layout.
    if (toast.title().empty()) return {};
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layoutOf(title_, toast.title(), toast.titleFont(), 0, Alignment::Left), &w, &h);
    return {toast.titlePosition().x, toast.titlePosition().y, w, h};
}

}  // namespace halvane
