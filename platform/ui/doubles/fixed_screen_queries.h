#pragma once
// Screen double: a desktop whose size, work area and pointer the test sets.

#include "platform/ui/screen_queries.h"

namespace platform::ui {

class FixedScreenQueries : public ScreenQueries {
public:
    ScreenSize size{1024, 768};
    ScreenPoint origin{0, 0};
    ScreenRect area{0, 0, 1024, 728};
    ScreenPoint cursor{0, 0};

    ScreenSize screenSize() const override { return size; }
    ScreenPoint screenOrigin() const override { return origin; }
    ScreenRect workArea() const override { return area; }
    ScreenPoint cursorPosition() const override { return cursor; }
};

}  // namespace platform::ui
