#include "host/gtk/toast_painter.h"

#include <pango/pangocairo.h>

#include "host/gtk/pango_text_measurer.h"

namespace halvane {
namespace {

PangoContext* ContextFor(cairo_t* cr) {
    PangoContext* context = pango_cairo_create_context(cr);
    pango_cairo_context_set_resolution(context, 96.0);
    return context;
}

void ShowLayout(cairo_t* cr, PangoLayout* layout, const PopupFont& font, int32_t x, int32_t y) {
    cairo_set_source_rgb(cr, font.colour.red / 255.0, font.colour.green / 255.0, font.colour.blue / 255.0);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
}

}  // namespace

void PaintToast(cairo_t* cr, const TfrmPopUp& toast) {
    RenderToastBackground(cr, toast.background(), toast.targetWidth(), toast.targetHeight());
    PangoContext* context = ContextFor(cr);
    if (!toast.title().empty()) {
        PangoLayout* title = NewToastLayout(context, toast.title(), toast.titleFont(), 0, Alignment::Left);
        ShowLayout(cr, title, toast.titleFont(), toast.titlePosition().x, toast.titlePosition().y);
        g_object_unref(title);
    }
    const platform::ui::ScreenRect& label = toast.labelRect();
    PangoLayout* message =
        NewToastLayout(context, toast.text(), toast.messageFont(), label.width, toast.textAlignment());
    ShowLayout(cr, message, toast.messageFont(), label.left, label.top);
    g_object_unref(message);
    g_object_unref(context);
}

platform::ui::ScreenRect TitleRect(cairo_t* cr, const TfrmPopUp& toast) {
    if (toast.title().empty()) return {};
    PangoContext* context = ContextFor(cr);
    PangoLayout* title = NewToastLayout(context, toast.title(), toast.titleFont(), 0, Alignment::Left);
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(title, &w, &h);
    g_object_unref(title);
    g_object_unref(context);
    return {toast.titlePosition().x, toast.titlePosition().y, w, h};
}

}  // namespace halvane
