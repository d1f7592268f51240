// What the window logic asks of the desktop: browsers for its windows, mirroring of
// window and tray models, message boxes, the screen, and the end of the program.
#pragma once

#include <memory>

#include "host/windows/page_view.h"
#include "host/windows/tray_model.h"
#include "host/windows/window_model.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen_queries.h"

namespace halvane {

class Desktop {
public:
    virtual ~Desktop() = default;
    // The browser of `window`; `opener` is the page whose window.open it serves (it
    // must share that page's process), null for a page of its own.
    virtual std::unique_ptr<PageView> createPage(ModelWindow& window, PageView* opener) = 0;
    // The window is gone for good (its page was released before).
    virtual void destroyWindow(const ModelWindow& window) = 0;
    virtual void trayChanged(const TrayModel& tray) = 0;
    virtual platform::ui::MessageBoxService& messageBoxes() = 0;
    virtual const platform::ui::ScreenQueries& screen() const = 0;
    // The program's own title (task bar, window manager).
    virtual void setApplicationTitle(const std::string& title) = 0;
};

}  // namespace halvane
