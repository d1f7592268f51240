// What the main window and the child windows share: the window model, the browser,
// the six callbacks, navigation interception and the right-button rule.
#pragma once

#include <memory>
#include <string>

#include "host/script/callbacks.h"
#include "host/windowmethods/window_popup_menu.h"
#include "host/windows/page_view.h"
#include "host/windows/window_model.h"

namespace halvane {

class HalvaneApp;

class BrowserWindow {
public:
    BrowserWindow(HalvaneApp& app, WindowKind kind, int32_t formIdx, CallBacks callBacks);
    virtual ~BrowserWindow();
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    int32_t FormIdx() const { return model_.formIdx; }
    ModelWindow& Model() { return model_; }
    const ModelWindow& Model() const { return model_; }
    PageView* Page() const { return page_.get(); }
    CallBacks& Callbacks() { return callBacks_; }
    WindowPopupMenu& PopupMenu() { return popupMenu_; }

    bool InterceptNavigation = false;

    // The Script call into this window's page; a page failure escapes as ScriptCallError.
    // A document the host may not run script in gets nothing: PushRefused.
    void ScriptCall(const std::string& text, const std::string& language);
    // As ScriptCall, but a failure goes to the error handler and the caller goes on
    // (the close paths must finish whatever the page does); a refused push is no failure.
    void ScriptCallReported(const std::string& text, const std::string& language);
    // The Script call of a callback that a document of `origin` registered: made only
    // while the page shows a document of that origin; otherwise nothing, quietly.
    void CallbackCall(const std::string& origin, const std::string& text, const std::string& language);
    void CallbackCallReported(const std::string& origin, const std::string& text, const std::string& language);
    // True while the page shows a document of `origin` that the host may run script in.
    bool ShowsOrigin(const std::string& origin) const;
    // SetDragFile: 1 arms interception, 0 disarms it, other values change nothing.
    void SetDragFile(int32_t isDragFile);

    // Wires the page's events and its script objects to this window.
    void AttachPage(std::unique_ptr<PageView> page);
    // Releases the page now (its window is going away).
    std::unique_ptr<PageView> DetachPage();

protected:
    virtual bool BeforeNavigate(const std::string& url, NavigationKind kind) = 0;
    virtual PageView* NewWindow() = 0;
    virtual void DocumentComplete() = 0;
    bool RightButton(const RightButtonEvent& event);
    // The page's web process ended: said on stderr, and the page is loaded again, as a
    // browser shows a crashed tab again; not when it ends again before that load is done.
    void PageProcessEnded(const std::string& why);
    // OnDropFiles with the URL and the element under the cursor, posted for later.
    void PostDropFiles(const std::string& url);
    // Runs `task` later on the loop, unless this window is gone by then.
    void Later(std::function<void(BrowserWindow&)> task);

    HalvaneApp& app_;
    ModelWindow model_;
    CallBacks callBacks_;
    WindowPopupMenu popupMenu_;
    std::unique_ptr<PageView> page_;

private:
    std::shared_ptr<BrowserWindow*> self_;  // posted work holds it weakly
    bool reloadingAfterEnd_ = false;
    bool reloadPending_ = false;
};

}  // namespace halvane
