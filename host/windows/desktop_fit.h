// What the desktop can take: however large the numbers a page or config.ini gives, a
// window is no larger than the desktop and keeps some of itself on it.
#pragma once

#include "host/windows/window_model.h"
#include "platform/ui/screen_queries.h"

namespace halvane {

// The largest window the X window system takes in either direction; the bound when
// the desktop's size is not known.
inline constexpr int32_t kLargestWindow = 32767;

// Width and height between 0 and the desktop's; Left and Top moved only as far as it
// takes for at least one pixel of the window to stay on the desktop.
void FitToDesktop(ModelWindow& window, const platform::ui::ScreenRect& desktop);

}  // namespace halvane
