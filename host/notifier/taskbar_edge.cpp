/*
 * Guesses the panel's rectangle from the work area and turns a rectangle into an edge. ToastEdge
 * maps None to Bottom so a toast always has a side to slide from.
 */
#include "host/notifier/taskbar_edge.h"

#include <algorithm>
#include <array>

namespace halvane {

// A strip at the corner has left == top == 0: it is Left when taller than wide and Top when wider.
// Otherwise left < top means it starts below the top, so Bottom, e.g. {0, 728, 1024, 768}.
// Anything else is Right, e.g. {984, 0, 1024, 768}.
TaskbarEdge GetTaskbarEdge(const std::optional<SideRect>& taskbar) {
    if (!taskbar) return TaskbarEdge::None;
    const SideRect& r = *taskbar;
    if (r.left == r.top && r.right < r.bottom) return TaskbarEdge::Left;
    if (r.left == r.top && r.bottom < r.right) return TaskbarEdge::Top;
    if (r.left < r.top) return TaskbarEdge::Bottom;
    return TaskbarEdge::Right;
}

std::optional<SideRect> TaskbarRectFromWorkArea(platform::ui::ScreenSize screen, platform::ui::ScreenPoint origin,
                                                platform::ui::ScreenRect area) {
    // Makes the work area relative to this screen's corner.
    area.left -= origin.x;
    area.top -= origin.y;
    const int32_t areaRight = area.left + area.width;
    const int32_t areaBottom = area.top + area.height;
    struct Strip {
        int32_t depth;
        SideRect rect;
    };
    // Bottom first: on a tie the usual place of a task bar wins.
    const std::array<Strip, 4> strips{{
        {screen.height - areaBottom, {0, areaBottom, screen.width, screen.height}},
        {area.top, {0, 0, screen.width, area.top}},
        {area.left, {0, 0, area.left, screen.height}},
        {screen.width - areaRight, {areaRight, 0, screen.width, screen.height}},
    }};
    const Strip* widest = &strips[0];
    for (const Strip& s : strips) {
        if (s.depth > widest->depth) widest = &s;
    }
    // Every depth is 0 or below when the work area covers the screen.
    if (widest->depth <= 0) return std::nullopt;
    return widest->rect;
}

TaskbarEdge ToastEdge(TaskbarEdge reported) {
    return reported == TaskbarEdge::None ? TaskbarEdge::Bottom : reported;
}

}  // namespace halvane
