// A window's own popup menu: rebuilt by each ShowPopupMenu, shown until the user picks an
// item or dismisses it; the picked item's click script runs after the page's call returns.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "host/windowmethods/menu_click.h"
#include "host/windowmethods/popup_menu.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/screen_queries.h"

namespace halvane {

// Shows a menu at a screen point and returns when it is gone, with the Tag of the item
// chosen, if any.
class PopupMenuPresenter {
public:
    virtual ~PopupMenuPresenter() = default;
    virtual std::optional<int32_t> popup(const PopupMenuModel& menu, platform::ui::ScreenPoint at) = 0;
};

// A menu object the page described wrongly (a ParentIdx that is not a number).
class PopupMenuError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WindowPopupMenu {
public:
    // ShowPopupMenu once the menu object is read: the items are rebuilt, and the menu pops
    // up at `at`. The chosen item's Hint is posted to run in window formIdx with the
    // menu's ScriptType. Throws PopupMenuError, keeping the items built so far, unshown.
    void Show(PopupMenuTexts texts, int32_t formIdx, platform::ui::ScreenPoint at, PopupMenuPresenter& presenter,
              platform::EventLoop& loop, const ScriptRunner& run);

    const PopupMenuModel& menu() const { return menu_; }
    const MenuClickTarget& target() const { return target_; }

private:
    PopupMenuModel menu_;
    MenuClickTarget target_;
};

// The item with this Tag, at the top level or under one.
const PopupMenuItem* FindMenuItem(const PopupMenuModel& menu, int32_t tag);

}  // namespace halvane
