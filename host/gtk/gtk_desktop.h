// The desktop on GTK3/X11: a toplevel per model window that mirrors the model's
// commits and reports the user's moves, resizes, state changes and close requests.
#pragma once

#include <map>
#include <memory>

#include "host/gtk/gtk_file_dialogs.h"
#include "host/gtk/gtk_message_box.h"
#include "host/gtk/gtk_progress_panel.h"
#include "host/gtk/gtk_screen.h"
#include "host/gtk/gtk_skin.h"
#include "host/gtk/gtk_tray.h"
#include "host/gtk/pango_text_measurer.h"
#include "host/gtk/gtk_popup_menu.h"
#include "host/windows/desktop.h"
#include "platform/browser/browser_context.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/gio_shell_open.h"

namespace halvane {

class HalvaneApp;
class GtkPage;

// Implements Desktop with GTK widgets; each service accessor returns a member that lives as long
// as the desktop.
class GtkDesktop final : public Desktop {
public:
    GtkDesktop(platform::browser::BrowserContext& context, platform::EventLoop& loop);
    ~GtkDesktop() override;

    // Where the user's actions go.
    void attach(HalvaneApp& app);

    std::unique_ptr<PageView> createPage(ModelWindow& window, PageView* opener) override;
    void destroyWindow(const ModelWindow& window) override;
    void trayChanged(const TrayModel& tray) override { tray_.show(tray); }
    platform::ui::MessageBoxService& messageBoxes() override { return boxes_; }
    const platform::ui::ScreenQueries& screen() const override { return screen_; }
    void setApplicationTitle(const std::string& title) override;
    PopupMenuPresenter& popupMenus() override { return menus_; }
    platform::ui::ShellOpen& shell() override { return shell_; }
    platform::ui::FileDialogService& fileDialogs() override { return dialogs_; }
    ProgressPanelFactory& progressPanels() override { return panels_; }
    const TextMeasurer& textMeasurer() const override { return measurer_; }
    ToastViewFactory toastViews() override;

    // Defined in the source; public so the file's signal handlers can name it.
    struct NativeWindow;

private:
    // The signal handlers reach app_, modelOf and apply through this.
    friend struct DesktopSignals;
    NativeWindow& nativeFor(ModelWindow& window);
    void apply(NativeWindow& native, const ModelWindow& window);
    ModelWindow* modelOf(const NativeWindow& native) const;
    void blockOthers(NativeWindow& modal);
    void unblock(NativeWindow& modal);

    platform::browser::BrowserContext& context_;
    // Null until attach; the signal handlers and modelOf check it.
    HalvaneApp* app_ = nullptr;
    GtkScreen screen_;
    GtkMessageBox boxes_;
    GtkFileDialogs dialogs_;
    // Panels go over the main window's overlay, found through windows_.
    GtkProgressPanels panels_;
    GtkTray tray_;
    GtkSkin skin_;
    GtkPopupMenuPresenter menus_;
    platform::ui::GioShellOpen shell_;
    PangoTextMeasurer measurer_;
    // Keyed by model window id; entries are added by createPage and removed by destroyWindow, and
    // nowhere else.
    std::map<uint64_t, std::unique_ptr<NativeWindow>> windows_;
};

}  // namespace halvane
