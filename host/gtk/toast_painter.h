// Paints a toast's full-size content (background, title and centred message) with Cairo
// and Pango; a window shows the part its current size uncovers.
#pragma once

#include <cairo.h>

#include "host/notifier/popup_form.h"

namespace halvane {

void PaintToast(cairo_t* cr, const TfrmPopUp& toast);

// The title's rectangle as drawn, for telling a click on it from one on the background.
platform::ui::ScreenRect TitleRect(cairo_t* cr, const TfrmPopUp& toast);

}  // namespace halvane
