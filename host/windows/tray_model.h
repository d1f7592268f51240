// The tray icon as the logic keeps it: shown, hint, flashing (two frames every 400 ms)
// or at rest; its menu's three items.
#pragma once

#include <cstdint>
#include <string>

namespace halvane {

struct TrayModel {
    static constexpr int32_t kAnimationInterval = 400;
    static constexpr const char* kMenuMax = "最大化";
    static constexpr const char* kMenuMin = "最小化";
    static constexpr const char* kMenuExit = "退  出";

    bool visible = false;
    std::string hint;
    bool animating = false;
    // Set by "hide to tray": the icon stays visible while the program is hidden, so
    // there is always a way back.
    bool shownForHiddenApp = false;

    bool shown() const { return visible || shownForHiddenApp; }
};

}  // namespace halvane
