// TFormChild: a child browser window in slot FormIdx of ChildForms, opened by a page's
// window.open (or later by NewChildForm); closes its own children before itself.
#pragma once

#include "host/windows/browser_window.h"
#include "platform/com/variant.h"

namespace halvane {

class TFormChild final : public BrowserWindow {
public:
    static constexpr const char* kWindowOpenCaption = "信息窗口";
    static constexpr int32_t kDesignWidth = 730;
    static constexpr int32_t kDesignHeight = 506;

    TFormChild(HalvaneApp& app, int32_t slot);

    std::string IDString;
    int32_t ParentFormIdx = -1;
    bool WindowOpenMode = false;
    uint8_t FormMode = 0;
    bool ShowInTask = false;
    std::string CloseQueryText;
    com::Variant FormResult{com::Null};

    // Set-up of a child made for a page's new window, then shown.
    void SetUpForWindowOpen(int32_t parentFormIdx);
    void SetTaskbarFlash(bool on);
    void FormActivate();
    // The window got a new outer size (the user or the desktop).
    void FormResize(int32_t width, int32_t height);
    // The close question and OnFormCloseQuery, then the close; false when it stays.
    bool RequestClose();

protected:
    bool BeforeNavigate(const std::string& url, NavigationKind kind) override;
    PageView* NewWindow() override;
    void DocumentComplete() override;

private:
    void SizeBrowser();
    void FormClose();
    bool closing_ = false;
};

}  // namespace halvane
