// What the window logic asks of the desktop: browsers for its windows, mirroring of
// window and tray models, message boxes, menus, toasts, the screen and the shell.
#pragma once

#include <memory>

#include "host/ftp/progress_panel.h"
#include "host/notifier/popup_font.h"
#include "host/notifier/toast_view.h"
#include "host/windowmethods/window_popup_menu.h"
#include "host/windows/page_view.h"
#include "host/windows/tray_model.h"
#include "host/windows/window_model.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen_queries.h"
#include "platform/ui/shell_open.h"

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
    // Pages' popup menus, shown until closed.
    virtual PopupMenuPresenter& popupMenus() = 0;
    virtual platform::ui::ShellOpen& shell() = 0;
    // The open, save and folder choosers.
    virtual platform::ui::FileDialogService& fileDialogs() = 0;
    // Transfer panels, each a new one over the main window's page.
    virtual ProgressPanelFactory& progressPanels() = 0;
    // What the notifier's toasts measure their text with and are drawn by.
    virtual const TextMeasurer& textMeasurer() const = 0;
    virtual ToastViewFactory toastViews() = 0;
};

}  // namespace halvane
