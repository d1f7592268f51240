// The desktop's geometry and pointer from GDK (X11: absolute positions are real).
#pragma once

#include "platform/ui/screen_queries.h"

namespace halvane {

class GtkScreen final : public platform::ui::ScreenQueries {
public:
    platform::ui::ScreenSize screenSize() const override;
    platform::ui::ScreenPoint screenOrigin() const override;
    platform::ui::ScreenRect workArea() const override;
    platform::ui::ScreenRect desktopArea() const override;
    platform::ui::ScreenPoint cursorPosition() const override;
};

}  // namespace halvane
