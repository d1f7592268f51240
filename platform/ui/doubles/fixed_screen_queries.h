#pragma once
// Screen double: a desktop whose size, work area and pointer the test sets.

#include <optional>

#include "platform/ui/screen_queries.h"

namespace platform::ui {

class FixedScreenQueries : public ScreenQueries {
public:
    ScreenSize size{1024, 768};
    ScreenPoint origin{0, 0};
    ScreenRect area{0, 0, 1024, 728};
    ScreenPoint cursor{0, 0};
    std::optional<ScreenRect> desktop;  // none: the screen alone

    ScreenSize screenSize() const override { return size; }
    ScreenPoint screenOrigin() const override { return origin; }
    ScreenRect workArea() const override { return area; }
    ScreenRect desktopArea() const override {
        return desktop.value_or(ScreenRect{origin.x, origin.y, size.width, size.height});
    }
    ScreenPoint cursorPosition() const override { return cursor; }
};

}  // namespace platform::ui
