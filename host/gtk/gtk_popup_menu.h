// Popup menus on the GTK desktop: the item tree as a GtkMenu at a screen point, blocking
// in a nested loop until it closes, as the original platform's popup tracking did.
#pragma once

#include <gtk/gtk.h>

#include "host/windowmethods/window_popup_menu.h"
#include "platform/eventloop/event_loop.h"

namespace halvane {

class GtkPopupMenuPresenter : public PopupMenuPresenter {
public:
    explicit GtkPopupMenuPresenter(platform::EventLoop& loop) : loop_(loop) {}

    std::optional<int32_t> popup(const PopupMenuModel& menu, platform::ui::ScreenPoint at) override;

    // The menu while it is up; null otherwise.
    GtkMenu* currentMenu() const { return current_; }

private:
    platform::EventLoop& loop_;
    GtkMenu* current_ = nullptr;
};

}  // namespace halvane
