/*
 * Applies config.ini to the main window's model and handles its behaviour while it runs: auto-hide
 * at the top of the screen, the fixed size when it is not sizeable, the close flow, the status
 * text and navigation interception. SetUpWindow must run before Show, because POSITION 1 only sets
 * a flag that Show acts on once the size is final. Closing runs OnFormClose, asks every child to
 * close and then asks the app to quit.
 */
#include "host/windows/form_main.h"

#include "host/windows/desktop_fit.h"
#include "host/windows/form_child.h"
#include "host/windows/halvane_app.h"
#include "host/windows/start_url.h"
#include "platform/text/js_string_literal.h"

namespace halvane {

TFormMain::TFormMain(HalvaneApp& app) : BrowserWindow(app, WindowKind::Main, -1, CallBacks::forMainWindow()) {
    model_.caption = HalvaneApp::kTitle;
}

void TFormMain::SetUpWindow(const TCONFIG& c) {
    model_.taskbarButton = c.SHOWINTASK != 0;
    // The first icon is always on; the minimize and maximize icons are on only for the value 1.
    // Unknown BORDERSTYLE or WINDOWSTATE values leave the model as it was.
    model_.borderIcons = BorderIcons{true, c.MINICON == 1, c.MAXICON == 1};
    switch (c.BORDERSTYLE) {
    case 0: model_.borderStyle = BorderStyle::Sizeable; break;
    case 1: model_.borderStyle = BorderStyle::Dialog; break;
    case 2: model_.borderStyle = BorderStyle::Single; break;
    case 3: model_.borderStyle = BorderStyle::None; break;
    default: break;
    }
    model_.stayOnTop = c.AUTOHIDE == 1 || c.STAYONTOP == 1;
    switch (c.WINDOWSTATE) {
    case 0: model_.state = WindowState::Normal; break;
    case 1: model_.state = WindowState::Maximized; break;
    case 2: model_.state = WindowState::Minimized; break;
    default: break;
    }
    // The size first, as the desktop can take it: the places below are reckoned from it.
    model_.width = c.WIDTH;
    model_.height = c.HEIGHT;
    // This first fit bounds the size used by case 2; the second fit clamps the places chosen here.
    // With a screen 1920 wide and width 800, case 2 gives left 1020.
    FitToDesktop(model_, app_.Screen().desktopArea());
    switch (c.POSITION) {
    case 0:
        model_.left = c.LEFT;
        model_.top = c.TOP;
        break;
    case 1: centreOnShow_ = true; break;
    case 2:
        model_.left = app_.Screen().screenSize().width - model_.width - 100;
        model_.top = 0;
        break;
    default: break;
    }
    FitToDesktop(model_, app_.Screen().desktopArea());
    // The fitted size is recorded so FormResize can restore it when the window is not sizeable.
    FixedWidth = model_.width;
    FixedHeight = model_.height;
    model_.commit();
}

void TFormMain::Show() {
    if (centreOnShow_) {
        platform::ui::ScreenSize screen = app_.Screen().screenSize();
        model_.left = (screen.width - model_.width) / 2;
        model_.top = (screen.height - model_.height) / 2;
        centreOnShow_ = false;
    }
    model_.visible = true;
    model_.commit();
}

void TFormMain::AutoHideTimerTimer() {
    if (app_.Config().AUTOHIDE != 1 || model_.state == WindowState::Maximized) return;
    platform::ui::ScreenPoint cursor = app_.Screen().cursorPosition();
    // Inside means between the window's left and right edges and from the screen's top row to its
    // bottom edge, so a hidden window's visible strip counts as well: with height 500 the hidden
    // top is -495 and the bottom edge is at 5.
    bool inside = cursor.x >= model_.left && cursor.x <= model_.left + model_.width && cursor.y >= 0 &&
                  cursor.y <= model_.top + model_.height;
    // At top 0, HoldRevealed (set by a tray restore) keeps the window shown until the cursor has
    // entered it once; after that, leaving it slides it up so only 5 pixels remain. A window above
    // the screen drops back to 0 when the cursor enters it.
    if (model_.top == 0) {
        if (HoldRevealed) {
            if (inside) HoldRevealed = false;
        } else if (!inside) {
            model_.top = 5 - model_.height;
            model_.commit();
        }
    } else if (model_.top < 0 && inside) {
        model_.top = 0;
        model_.commit();
    }
}

void TFormMain::FormResize(int32_t width, int32_t height) {
    model_.width = width;
    model_.height = height;
    // When the window is not sizeable and WINDOWSTATE is 0, the fixed size is put back and
    // committed; otherwise the new size is only recorded.
    if (!Sizeable && app_.Config().WINDOWSTATE == 0) {
        model_.width = FixedWidth;
        model_.height = FixedHeight;
        model_.commit();
    }
}

void TFormMain::RequestClose() {
    if (FormCloseQuery()) FormClose();
}

bool TFormMain::FormCloseQuery() {
    // The question is asked unless MinOnClose is set and the close did not come from the tray's
    // exit menu; minimize-on-close hides the application to the tray and refuses the close.
    if (!MinOnClose || ExitMenuTag != 0) {
        int32_t answer = app_.Boxes().messageBox(platform::ui::WindowHandle{model_.id}, kExitQuestion, "",
                                                 kQuestionStyle);
        return answer == platform::ui::IDYES;
    }
    app_.HideApplication();
    return false;
}

void TFormMain::FormClose() {
    const TCALLBACK& entry = callBacks_[kOnFormClose];
    if (!entry.CallBackFunction.empty())
        CallbackCallReported(callBacks_.RegisteredBy(kOnFormClose), FormCloseCall(entry.CallBackFunction),
                             entry.ScriptType);
    // Each child gets its own close request, with its own question and callbacks, and the quit is
    // requested whatever the children answer.
    for (int32_t slot = 0; slot < HalvaneApp::kChildSlots; ++slot) {
        if (TFormChild* child = app_.ChildForm(slot)) child->RequestClose();
    }
    app_.Quit();
}

void TFormMain::setStatusText(std::string_view text) {
    model_.statusText = text;
    model_.commit();
}

void TFormMain::TrayRestoredApp() {
    if (app_.Config().AUTOHIDE == 1 && model_.top < 0) {
        HoldRevealed = true;
        model_.top = 0;
        model_.commit();
    }
}

bool TFormMain::BeforeNavigate(const std::string& url, NavigationKind kind) {
    if (!InterceptNavigation || kind == NavigationKind::Reload) return false;
    // With OnDropFiles registered, the URL goes to it. Otherwise any URL that is not ignored is
    // reopened through the page's own window.open, with the URL quoted as a script string, so it
    // ends up in a child window.
    if (!callBacks_[kOnDropFiles].CallBackFunction.empty()) {
        PostDropFiles(url);
        return true;
    }
    if (!IsIgnoredUrl(url)) {
        std::string source = "window.open(" + platform::text::JsStringLiteral(url) + ");";
        Later([source](BrowserWindow& w) {
            try {
                w.ScriptCall(source, "javascript");
            } catch (const std::exception&) {
                // The page's window.open failing changes nothing: the navigation stays cancelled.
            }
        });
    }
    return true;
}

PageView* TFormMain::NewWindow() {
    // -1 makes the main window the new child's parent.
    int32_t slot = app_.OpenNewWindowChild(-1, page_.get());
    TFormChild* child = slot < 0 ? nullptr : app_.ChildForm(slot);
    return child ? child->Page() : nullptr;
}

// Interception starts only after the first document has finished, so the start page's own load
// goes through.
void TFormMain::DocumentComplete() { InterceptNavigation = true; }

}  // namespace halvane
