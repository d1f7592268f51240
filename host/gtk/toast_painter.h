// Paints a toast's full-size content (background, title and centred message) with Cairo
// and Pango; a window shows the part its current size uncovers. Each text is laid out
// once and again only when it, its font or its width changes (the hover font).
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <string>

#include "host/notifier/popup_form.h"

namespace halvane {

class ToastPainter {
public:
    ToastPainter();
    ~ToastPainter();
    ToastPainter(const ToastPainter&) = delete;
    ToastPainter& operator=(const ToastPainter&) = delete;

    void paint(cairo_t* cr, const TfrmPopUp& toast);
    // The title's rectangle as drawn, for telling a click on it from one on the background.
    platform::ui::ScreenRect titleRect(const TfrmPopUp& toast);

private:
    struct Layout {
        PangoLayout* layout = nullptr;
        std::string text;
        PopupFont font;
        int32_t width = 0;
        Alignment alignment = Alignment::Left;
    };
    PangoLayout* layoutOf(Layout& cached, std::string_view text, const PopupFont& font, int32_t width,
                          Alignment alignment);

    PangoContext* context_;
    Layout title_;
    Layout message_;
};

}  // namespace halvane
