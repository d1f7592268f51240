#include "host/windowmethods/menu_click.h"

namespace halvane {

void MenuItemClick(const MenuClickTarget& target, const std::string& hint, const ScriptRunner& run) {
    if (hint.empty()) return;
    try {
        run(target.FormIdx, hint, target.ScriptType);
    } catch (...) {
        // A failing click script is the page's business; the menu stays usable.
    }
}

}  // namespace halvane
