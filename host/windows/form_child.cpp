/*
 * Runs a child browser window's model: the set-up for a page's window.open, the browser's inset
 * size, taskbar flashing and the close sequence. RequestClose asks the close question and
 * OnFormCloseQuery; FormClose then closes this child's own children through the app, runs
 * OnFormClose, and either hides the window (FormMode not 0) or has the app free its slot. After
 * each callback the code checks that the app's slot still holds this object, because a callback
 * can free it.
 */
#include "host/windows/form_child.h"

#include "host/windows/form_main.h"
#include "host/windows/halvane_app.h"

namespace halvane {

TFormChild::TFormChild(HalvaneApp& app, int32_t slot)
    : BrowserWindow(app, WindowKind::Child, slot, CallBacks::forChildWindow()) {
    model_.width = kDesignWidth;
    model_.height = kDesignHeight;
}

void TFormChild::SetUpForWindowOpen(int32_t parentFormIdx) {
    ParentFormIdx = parentFormIdx;
    WindowOpenMode = true;
    FormMode = 0;
    ShowInTask = false;
    model_.stayOnTop = true;
    model_.borderStyle = BorderStyle::Sizeable;
    model_.taskbarButton = false;
    model_.browserSizedByHand = true;
    model_.caption = kWindowOpenCaption;
    // Centres on the whole screen: with a screen 1920 wide and the design width 730, left is (1920
    // - 730) / 2 = 595.
    platform::ui::ScreenSize screen = app_.Screen().screenSize();
    model_.left = (screen.width - model_.width) / 2;
    model_.top = (screen.height - model_.height) / 2;
    SizeBrowser();
    model_.visible = true;
    model_.commit();
}

// The browser is 10 pixels narrower and 35 shorter than the window: 730 x 506 gives 720 x 471.
void TFormChild::SizeBrowser() {
    model_.browserWidth = model_.width - 10;
    model_.browserHeight = model_.height - 35;
}

void TFormChild::SetTaskbarFlash(bool on) {
    // Flashing is only ever on while the window is minimized; nothing is committed when the state
    // would not change.
    bool flash = on && model_.state == WindowState::Minimized;
    if (flash == model_.flashing) return;
    model_.flashing = flash;
    model_.commit();
}

void TFormChild::FormActivate() { SetTaskbarFlash(false); }

void TFormChild::FormResize(int32_t width, int32_t height) {
    model_.width = width;
    model_.height = height;
    if (WindowOpenMode) {
        SizeBrowser();
        model_.commit();
    }
}

bool TFormChild::RequestClose() {
    // A close that is already under way refuses any new request, such as one coming from a
    // callback or from a child's close.
    if (closing_) return false;
    bool willClose = true;
    if (!CloseQueryText.empty()) {
        willClose = app_.Boxes().messageBox(platform::ui::WindowHandle{model_.id}, CloseQueryText, "",
                                            TFormMain::kQuestionStyle) == platform::ui::IDYES;
    }
    const TCALLBACK& query = callBacks_[kOnFormCloseQuery];
    if (!query.CallBackFunction.empty())
        CallbackCallReported(callBacks_.RegisteredBy(kOnFormCloseQuery),
                             FormCloseQueryCall(query.CallBackFunction, willClose), query.ScriptType);
    // The window stays when the answer was not Yes, or when a callback has already freed this
    // slot.
    if (!willClose || app_.ChildForm(FormIdx()) != this) return false;
    FormClose();
    return true;
}

void TFormChild::FormClose() {
    closing_ = true;
    const int32_t slot = FormIdx();
    app_.CloseChildrenOf(slot);
    const TCALLBACK& entry = callBacks_[kOnFormClose];
    if (!entry.CallBackFunction.empty())
        CallbackCallReported(callBacks_.RegisteredBy(kOnFormClose), FormCloseCall(entry.CallBackFunction),
                             entry.ScriptType);
    if (app_.ChildForm(slot) != this) return;  // freed meanwhile with its owner
    if (FormMode != 0) {
        model_.visible = false;
        model_.hiddenInTray = false;
        model_.commit();
        // Cleared so that the hidden window can be closed again later.
        closing_ = false;
        return;
    }
    app_.FreeChild(slot);
}

bool TFormChild::BeforeNavigate(const std::string& url, NavigationKind kind) {
    // Reloads, and every navigation while InterceptNavigation is off, go through; any other is
    // cancelled and handed to OnDropFiles if one is registered.
    if (!InterceptNavigation || kind == NavigationKind::Reload) return false;
    if (!callBacks_[kOnDropFiles].CallBackFunction.empty()) PostDropFiles(url);
    return true;
}

PageView* TFormChild::NewWindow() {
    // The new child's parent is this window's slot; the result is null when no slot is free or the
    // app is quitting.
    int32_t slot = app_.OpenNewWindowChild(FormIdx(), page_.get());
    TFormChild* child = slot < 0 ? nullptr : app_.ChildForm(slot);
    return child ? child->Page() : nullptr;
}

void TFormChild::DocumentComplete() {
    // After each load of a window.open child, the browser is sized again to the window.
    if (WindowOpenMode) {
        SizeBrowser();
        model_.commit();
    }
}

}  // namespace halvane
