/*
 * Keeps a window model inside a desktop rectangle: the width and height are clamped first, then
 * each axis's place is moved by FitPlace so that at least one pixel stays on the desktop.
 */
#include "host/windows/desktop_fit.h"

#include <algorithm>

namespace halvane {
namespace {

// Clamps place so the window overlaps [start, start+extent) by at least one pixel; size 0 counts
// as 1. With start 0, extent 1920 and size 800, the range is -799..1919, so -2000 becomes -799.
int32_t FitPlace(int32_t place, int32_t size, int32_t start, int32_t extent) {
    const int64_t lowest = int64_t{start} - std::max(size, 1) + 1;
    const int64_t highest = int64_t{start} + extent - 1;
    return static_cast<int32_t>(std::clamp<int64_t>(place, lowest, highest));
}

}  // namespace

void FitToDesktop(ModelWindow& window, const platform::ui::ScreenRect& desktop) {
    const platform::ui::ScreenRect d = desktop.width > 0 && desktop.height > 0
                                           ? desktop
                                           : platform::ui::ScreenRect{0, 0, kLargestWindow, kLargestWindow};
    window.width = std::clamp(window.width, 0, std::min(d.width, kLargestWindow));
    window.height = std::clamp(window.height, 0, std::min(d.height, kLargestWindow));
    window.left = FitPlace(window.left, window.width, d.left, d.width);
    window.top = FitPlace(window.top, window.height, d.top, d.height);
}

}  // namespace halvane
