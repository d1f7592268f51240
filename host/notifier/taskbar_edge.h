// Which side of the screen the task bar (or desktop panel) sits on, from the rectangle it
// takes, and how that rectangle is found on a desktop that only reports its work area.
#pragma once

#include <optional>

#include "platform/ui/screen_queries.h"

namespace halvane {

enum class TaskbarEdge : int32_t { None = -1, Left = 0, Top = 1, Right = 2, Bottom = 3 };

// A rectangle by its four sides, as the shell reports the task bar.
struct SideRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The edge rule over a reported task-bar rectangle; none reported gives None.
TaskbarEdge GetTaskbarEdge(const std::optional<SideRect>& taskbar);

// The panel's rectangle in the screen's own coordinates, taken as the widest strip the
// work area (absolute, on a screen that begins at `origin`) leaves uncovered along one
// side of the screen; none when the work area is the whole screen.
std::optional<SideRect> TaskbarRectFromWorkArea(platform::ui::ScreenSize screen, platform::ui::ScreenPoint origin,
                                                platform::ui::ScreenRect workArea);

// The edge toasts slide from: with no task bar reported a toast would never move or
// leave, so it then comes from the bottom.
TaskbarEdge ToastEdge(TaskbarEdge reported);

}  // namespace halvane
