// The desktop on GTK3/X11: a toplevel per model window that mirrors the model's
// commits and reports the user's moves, resizes, state changes and close requests.
#pragma once

#include <map>
#include <memory>

#include "host/gtk/gtk_message_box.h"
#include "host/gtk/gtk_screen.h"
#include "host/gtk/gtk_tray.h"
#include "host/windows/desktop.h"
#include "platform/browser/browser_context.h"

namespace halvane {

class HalvaneApp;
class GtkPage;

class GtkDesktop final : public Desktop {
public:
    explicit GtkDesktop(platform::browser::BrowserContext& context);
    ~GtkDesktop() override;

    // Where the user's actions go.
    void attach(HalvaneApp& app);

    std::unique_ptr<PageView> createPage(ModelWindow& window, PageView* opener) override;
    void destroyWindow(const ModelWindow& window) override;
    void trayChanged(const TrayModel& tray) override { tray_.show(tray); }
    platform::ui::MessageBoxService& messageBoxes() override { return boxes_; }
    const platform::ui::ScreenQueries& screen() const override { return screen_; }
    void setApplicationTitle(const std::string& title) override;

    struct NativeWindow;

private:
    friend struct DesktopSignals;
    NativeWindow& nativeFor(ModelWindow& window);
    void apply(NativeWindow& native, const ModelWindow& window);
    ModelWindow* modelOf(const NativeWindow& native) const;

    platform::browser::BrowserContext& context_;
    HalvaneApp* app_ = nullptr;
    GtkScreen screen_;
    GtkMessageBox boxes_;
    GtkTray tray_;
    std::map<uint64_t, std::unique_ptr<NativeWindow>> windows_;
};

}  // namespace halvane
