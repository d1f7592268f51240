// HalvaneApp's services behind the script object's window, menu, tray and shell methods,
// and the polling methods' page: which window each works on and what it changes there.
// The page-number rules they apply are host/windowmethods'.
#include <utility>

#include "host/database/polling_page.h"
#include "host/windowmethods/browser_url.h"
#include "host/windowmethods/form_skin.h"
#include "host/windowmethods/message_box_style.h"
#include "host/windowmethods/timer_callback_name.h"
#include "host/windows/desktop_fit.h"
#include "host/windows/form_child.h"
#include "host/windows/form_main.h"
#include "host/windows/halvane_app.h"
#include "host/windows/start_url.h"
#include "platform/browser/dispatch_adapter.h"

namespace halvane {

namespace {

// A window's page as the polling methods read and call it.
class PollingPageOf final : public PollingPage {
public:
    // The document number is taken at construction, so ShowsSameDocument later tells whether the
    // page moved to another document in the meantime.
    explicit PollingPageOf(ScriptPage& page) : page_(page), document_(page.documentNumber()) {}
    std::string GetElementValue(std::string_view id) override { return page_.elementValue(std::string(id)); }
    // Script sent through this page always runs as javascript.
    void ExecScript(const std::string& code) override { page_.execScript(code, "javascript"); }
    bool ShowsSameDocument() override { return page_.documentNumber() == document_; }

private:
    ScriptPage& page_;
    uint64_t document_;
};

// ChildBorder::Single, and any value outside the listed cases, falls through to Single.
BorderStyle borderOf(ChildBorder border) {
    switch (border) {
    case ChildBorder::Sizeable: return BorderStyle::Sizeable;
    case ChildBorder::Dialog: return BorderStyle::Dialog;
    case ChildBorder::None: return BorderStyle::None;
    case ChildBorder::Single: break;
    }
    return BorderStyle::Single;
}

// ChildState::Minimized, and any unlisted value, gives Minimized.
WindowState stateOf(ChildState state) {
    switch (state) {
    case ChildState::Normal: return WindowState::Normal;
    case ChildState::Maximized: return WindowState::Maximized;
    case ChildState::Minimized: break;
    }
    return WindowState::Minimized;
}

}  // namespace

// A negative formIdx means the main window; anything else is a child slot. A missing window, or an
// empty slot, throws instead of returning a null reference.
BrowserWindow& HalvaneApp::CallingWindow(int32_t formIdx) const {
    BrowserWindow* w = formIdx < 0 ? static_cast<BrowserWindow*>(main_.get()) : ChildForm(formIdx);
    if (!w) throw std::runtime_error("the calling window is gone");
    return *w;
}

// The Notifier is built on first use from the loop and the desktop's services; every later call
// returns that same instance.
Notifier& HalvaneApp::Notifications() {
    if (!notifier_)
        notifier_ = std::make_unique<Notifier>(PopupEnvironment{loop_, desktop_.screen(), desktop_.textMeasurer(),
                                                                desktop_.shell(), desktop_.toastViews()});
    return *notifier_;
}

int32_t HalvaneApp::showMessageBox(int32_t formIdx, std::string_view text, std::string_view caption, int8_t button,
                                   int8_t icon, int8_t defaultButton) {
    // The calling window's model id owns the box; CallingWindow throws if that window is gone.
    platform::ui::WindowHandle owner{CallingWindow(formIdx).Model().id};
    return ShowPageMessageBox(Boxes(), owner, text, caption, button, icon, defaultButton);
}

// Returns Null while quitting, when NewChildSlot finds no slot, or for a non-modal form (FormMode
// 0). A modal form blocks in a nested wait and returns the child's FormResult once it closes.
com::Variant HalvaneApp::newChildForm(int32_t formIdx, ChildFormRequest r) {
    if (quitting_) return com::Variant(com::Null);
    BrowserWindow& caller = CallingWindow(formIdx);
    // The IDStrings of occupied slots, keyed by slot, are all NewChildSlot needs to choose one.
    ChildIdStrings open;
    for (int32_t slot = 0; slot < kChildSlots; ++slot)
        if (children_[slot]) open[slot] = children_[slot]->IDString;
    std::optional<int32_t> free = NewChildSlot(open, r.IDString);
    if (!free) return com::Variant(com::Null);
    const int32_t slot = *free;
    children_[slot] = std::make_unique<TFormChild>(*this, slot);
    TFormChild& child = *children_[slot];
    child.IDString = r.IDString;
    // The parent is the window whose page made the call, so a child opened from a child records
    // that child.
    child.ParentFormIdx = caller.FormIdx();
    child.WindowOpenMode = false;
    ModelWindow& m = child.Model();
    m.caption = r.Caption;
    m.left = r.Left;
    m.top = r.Top;
    m.width = r.Width;
    m.height = r.Height;
    // The size is fitted before centring, so centring uses the clamped width and height. Centring
    // is then fitted again, because its point comes from the screen size rather than the desktop
    // area.
    FitToDesktop(m, Screen().desktopArea());
    if (r.ScreenCenter) {
        // Example: width 0 and height 768 on a 1024x768 screen centre at (512, 0).
        platform::ui::ScreenPoint at = CenteredOnScreen(Screen().screenSize(), m.width, m.height);
        m.left = at.x;
        m.top = at.y;
        FitToDesktop(m, Screen().desktopArea());
    }
    child.FormMode = static_cast<uint8_t>(r.FormMode);
    // StayOnTop, Border and State apply only when given; otherwise the model's defaults stay.
    if (r.StayOnTop) m.stayOnTop = *r.StayOnTop;
    if (r.Border) m.borderStyle = borderOf(*r.Border);
    // The first icon flag is always on; the other two follow the request.
    m.borderIcons = BorderIcons{true, r.MinimizeIcon, r.MaximizeIcon};
    child.ShowInTask = r.ShowInTask;
    m.taskbarButton = r.ShowInTask;
    if (r.State) m.state = stateOf(*r.State);
    child.AttachPage(desktop_.createPage(m, nullptr));
    // Without a page there is nothing to navigate, but the window is still shown.
    if (PageView* page = child.Page()) {
        page->setPageStyled(true);
        page->navigate(StartUrl(config_.AppConfig.PATH, r.URL, appFolder_));
    }
    // Modal and visible are set last, so the whole window goes out in a single commit.
    m.modal = r.FormMode != 0;
    m.visible = true;
    m.commit();
    if (r.FormMode == 0) return com::Variant(com::Null);

    // Ids and the index are copied before waiting, because the nested loop may free these windows.
    // Comparing ids keeps a new window that reuses the slot or index from counting as the same
    // one.
    const uint64_t childId = m.id;
    const uint64_t callerId = caller.Model().id;
    const int32_t callerIdx = caller.FormIdx();
    // Hidden in the tray with the rest of the program is still open: it comes back on restore.
    auto childOpen = [&] {
        TFormChild* c = ChildForm(slot);
        return c && c->Model().id == childId && (c->Model().visible || c->Model().hiddenInTray);
    };
    auto callerAlive = [&] {
        BrowserWindow* w = WindowOf(callerIdx);
        return w && w->Model().id == callerId;
    };
    // Any other end of the wait, such as the caller going away, gives Null and leaves the slot as
    // it is.
    if (WaitForModalChild(loop_, childOpen, callerAlive) != ModalEnd::ChildClosed) return com::Variant(com::Null);
    TFormChild* closed = ChildForm(slot);
    // The slot is checked again, because after the wait it may hold a different window.
    if (!closed || closed->Model().id != childId) return com::Variant(com::Null);
    // The result is copied before FreeChild destroys the child that holds it.
    com::Variant result = closed->FormResult;
    FreeChild(slot);
    return result;
}

// Only a close request is made, so the window's own close handling decides. A child index with no
// window is ignored.
void HalvaneApp::closeForm(int32_t formIdx) {
    if (formIdx < 0)
        main_->RequestClose();
    else if (TFormChild* child = ChildForm(formIdx))
        child->RequestClose();
}

void HalvaneApp::setFormPosition(int32_t formIdx, int32_t posX, int32_t posY, int32_t width, int32_t height) {
    BrowserWindow& w = CallingWindow(formIdx);
    ModelWindow& m = w.Model();
    // ApplyFormPosition merges the requested values into the current bounds, and the result is
    // then held to the desktop. Example: (1, 1, 40000, 40000) on a 1024x768 desktop becomes {1, 1,
    // 1024, 768}.
    FormBounds b = ApplyFormPosition({m.left, m.top, m.width, m.height}, posX, posY, width, height);
    m.left = b.left;
    m.top = b.top;
    m.width = b.width;
    m.height = b.height;
    FitToDesktop(m, Screen().desktopArea());
    m.commit();
    // The window's own resize rules follow at once, as a resize event would run them.
    if (formIdx < 0)
        main_->FormResize(m.width, m.height);
    else
        static_cast<TFormChild&>(w).FormResize(m.width, m.height);
}

// Calls for the main window and for missing children are ignored. The stored result is what the
// modal wait in newChildForm returns.
void HalvaneApp::setFormResult(int32_t formIdx, const com::VARIANT& value) {
    if (formIdx < 0) return;
    TFormChild* child = ChildForm(formIdx);
    if (!child) return;
    // Form modes that FormModeKeepsResult rejects store Null whatever value the page sent.
    child->FormResult = FormModeKeepsResult(static_cast<int8_t>(child->FormMode)) ? com::Variant(value)
                                                                                    : com::Variant(com::Null);
}

void HalvaneApp::setFormCloseQueryText(int32_t formIdx, std::string_view text) {
    // Only children have a close query text; the main window and empty slots are skipped.
    if (TFormChild* child = formIdx < 0 ? nullptr : ChildForm(formIdx)) child->CloseQueryText = std::string(text);
}

void HalvaneApp::flashWindow(int32_t formIdx) {
    // Only children flash; the call does nothing for the main window.
    if (TFormChild* child = formIdx < 0 ? nullptr : ChildForm(formIdx)) child->SetTaskbarFlash(true);
}

bool HalvaneApp::setFormSkin(std::string_view skinName) {
    // SetFormSkin decides the file and the return value; the callback applies it to the main
    // window. No file clears the path and turns the skin off.
    return SetFormSkin(appFolder_, skinName, config_.AppConfig, [this](const std::optional<std::filesystem::path>& file) {
        ModelWindow& m = main_->Model();
        m.skinFile = file ? file->string() : std::string();
        m.skinActive = file.has_value();
        m.commit();
    });
}

void HalvaneApp::setApplication(std::string_view title, int8_t trayIcon, int8_t minOnClose, int8_t sizeable) {
    // Only the first call takes effect; every later call returns at once.
    if (ApplicationSetDone) return;
    ApplicationSetDone = true;
    desktop_.setApplicationTitle(std::string(title));
    main_->Model().caption = std::string(title);
    main_->Model().commit();
    tray_.hint = std::string(title);
    // Each flag is on only when it is exactly 1; any other value turns it off.
    tray_.visible = trayIcon == 1;
    desktop_.trayChanged(tray_);
    main_->MinOnClose = minOnClose == 1;
    main_->Sizeable = sizeable == 1;
}

com::Variant HalvaneApp::documentObject(int32_t formIdx) {
    // PageWindowTarget picks the window. No target or no window gives Null; a missing page, a
    // failed query or a null document throws.
    std::optional<int32_t> target = PageWindowTarget(formIdx);
    BrowserWindow* w = target ? WindowOf(*target) : nullptr;
    if (!w) return com::Variant(com::Null);
    if (!w->Page()) throw std::runtime_error("the window has no page");
    // work stays alive across the page call and the conversion to IDispatch.
    PageWork work(*this);
    platform::browser::Outcome outcome = w->Page()->documentObject();
    if (!outcome.ok()) throw std::runtime_error(outcome.error->description);
    const auto* document = std::get_if<platform::browser::PageObjectPtr>(&outcome.value);
    if (!document || !*document) throw std::runtime_error("the page has no document");
    com::ComPtr<com::IDispatch> dispatch = platform::browser::dispatchForPageObject(*document, marshaller_);
    return com::Variant(dispatch.get());
}

void HalvaneApp::regCBTimer(int32_t formIdx, int32_t idx, int32_t interSec, std::string_view cbFun) {
    // An unknown callback name, a missing target window or a name without an action does nothing,
    // and no error is reported.
    std::optional<std::string_view> name = FindTimerCallback(cbFun);
    std::optional<int32_t> target = PageWindowTarget(formIdx);
    if (!name || !target) return;
    TTimerCB::Action action = TTimerCB::FindAction(*name);
    if (!action) return;
    // Each tick builds a new PollingPageOf, so the document it compares against is the one shown
    // when that tick starts.
    timers_.SetScriptTimer(*target, idx, [this, action](ScriptPage& page) {
        PageWork work(*this);
        PollingPageOf polled(page);
        (timerCB_.*action)(polled);
    }, interSec);
}

void HalvaneApp::showBalloonHint(std::string_view text1, std::string_view text2, std::string_view text3,
                                 int32_t timeOutSec, int32_t type, int32_t param) {
    // The first balloon also creates the Notifier.
    Notifications().ShowNotifier(text1, text2, text3, timeOutSec, type, param);
}

void HalvaneApp::showPopupMenu(int32_t formIdx, PopupMenuTexts texts, platform::ui::ScreenPoint at) {
    BrowserWindow& w = CallingWindow(formIdx);
    // The chosen item's script runs on the window given by target, through execScript.
    w.PopupMenu().Show(std::move(texts), w.FormIdx(), at, desktop_.popupMenus(), loop_,
                       [this](int32_t target, std::string_view text, std::string_view language) {
                           execScript(target, text, language);
                       });
}

void HalvaneApp::flashTrayIcon(bool on, const TCALLBACK& click) {
    if (on) {
        // Turning on copies the click callback field by field into the main window's tray-click
        // entry. Turning off keeps the entry last set.
        TCALLBACK& entry = main_->Callbacks()[kOnTrayIconClick];
        entry.FormIdx = click.FormIdx;
        entry.nType = click.nType;
        entry.nId = click.nId;
        entry.nParam1 = click.nParam1;
        entry.nParam2 = click.nParam2;
        entry.nParam3 = click.nParam3;
        entry.sParam4 = click.sParam4;
        entry.sParam5 = click.sParam5;
        entry.sParam6 = click.sParam6;
    }
    tray_.animating = on;
    // The tray is sent out again on every call, on or off.
    desktop_.trayChanged(tray_);
}

// The URL goes to OpenIE along with the desktop's shell.
void HalvaneApp::openIE(std::string_view url) { OpenIE(url, desktop_.shell()); }

}  // namespace halvane
