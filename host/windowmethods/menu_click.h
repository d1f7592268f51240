// What a popup-menu item runs when chosen. The menu keeps its own copy of the target
// window and script language, so no script object has to outlive the page's call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace halvane {

struct MenuClickTarget {
    int32_t FormIdx = -1;    // -1 the main window, else the child in that slot now
    std::string ScriptType;  // the language ShowPopupMenu read from the menu object
};

// Runs script in a window's page; throws when the page reports an error.
using ScriptRunner =
    std::function<void(int32_t formIdx, std::string_view text, std::string_view language)>;

// MenuItemClick: the item's Hint is the page's own script and runs unchanged in the target
// window; an empty Hint runs nothing, and every failure is swallowed.
void MenuItemClick(const MenuClickTarget& target, const std::string& hint, const ScriptRunner& run);

}  // namespace halvane
