// TFormMain: the main window (Form index -1). Start-up set-up from config.ini, the
// start page, navigation interception, auto-hide, the size lock, closing, the tray.
#pragma once

#include "host/config/config.h"
#include "host/windows/browser_window.h"
#include "platform/ui/status_text.h"

namespace halvane {

class TFormMain final : public BrowserWindow, public platform::ui::StatusTextSink {
public:
    static constexpr const char* kExitQuestion = "您真的要退出系统吗?";
    static constexpr uint32_t kQuestionStyle = 0x124;  // yes/no, question icon, No default

    explicit TFormMain(HalvaneApp& app);

    // Window set-up from the settings (before the window is shown).
    void SetUpWindow(const TCONFIG& config);
    // Shows the window; POSITION 1 centres it now, with its final size.
    void Show();

    bool HoldRevealed = false;
    bool MinOnClose = false;
    bool Sizeable = true;
    int32_t FixedWidth = 0;
    int32_t FixedHeight = 0;
    int32_t ExitMenuTag = 0;

    void AutoHideTimerTimer();
    // The user (or the desktop) gave the window a new outer size.
    void FormResize(int32_t width, int32_t height);
    // A close request: the question or minimise-on-close, then the close itself.
    void RequestClose();
    // The tray restored the application (RestoreApp).
    void TrayRestoredApp();
    // The status line's simple text (box state, audio device).
    void setStatusText(std::string_view text) override;

protected:
    bool BeforeNavigate(const std::string& url, NavigationKind kind) override;
    PageView* NewWindow() override;
    void DocumentComplete() override;

private:
    bool FormCloseQuery();
    void FormClose();
    bool centreOnShow_ = false;
};

}  // namespace halvane
