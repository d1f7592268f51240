/*
 * Implements what main and child windows share around a PageView. It provides script calls into
 * the page with two failure policies, and callbacks run only while the page shows the origin that
 * registered them. It also wires the page's events and reloads a page whose web process ended.
 * Deferred work goes through Later, which posts to the app's loop and reaches the window only
 * through a weak pointer, so a task that runs after the window is destroyed does nothing.
 */
#include "host/windows/browser_window.h"

#include <iostream>
#include <utility>

#include "host/windows/halvane_app.h"

namespace halvane {

BrowserWindow::BrowserWindow(HalvaneApp& app, WindowKind kind, int32_t formIdx, CallBacks callBacks)
    : app_(app), callBacks_(std::move(callBacks)), self_(std::make_shared<BrowserWindow*>(this)) {
    model_.id = app.NextWindowId();
    model_.kind = kind;
    model_.formIdx = formIdx;
}

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::ScriptCall(const std::string& text, const std::string& language) {
    // The order decides the error: a window without a page gets ScriptCallError, and a page with
    // an empty document origin gets PushRefused.
    if (!page_) throw ScriptCallError("the window has no page");
    if (page_->documentOrigin().empty()) throw PushRefused("the page shows a document the host may not reach");
    // The PageWork guard lives until execScript returns or throws.
    HalvaneApp::PageWork work(app_);
    page_->execScript(text, language);
}

void BrowserWindow::ScriptCallReported(const std::string& text, const std::string& language) {
    try {
        ScriptCall(text, language);
    } catch (const PushRefused&) {
        // The page moved on: nothing to tell anyone.
    } catch (const std::exception&) {
        app_.ReportError(std::current_exception());
    }
}

bool BrowserWindow::ShowsOrigin(const std::string& origin) const {
    if (!page_ || origin.empty()) return false;
    return page_->documentOrigin() == origin;
}

void BrowserWindow::CallbackCall(const std::string& origin, const std::string& text, const std::string& language) {
    // An origin mismatch returns quietly. Unlike the Reported form, errors other than PushRefused
    // reach the caller.
    if (!ShowsOrigin(origin)) return;
    try {
        ScriptCall(text, language);
    } catch (const PushRefused&) {
        // The page moved on to another document meanwhile.
    }
}

void BrowserWindow::CallbackCallReported(const std::string& origin, const std::string& text,
                                         const std::string& language) {
    if (ShowsOrigin(origin)) ScriptCallReported(text, language);
}

void BrowserWindow::SetDragFile(int32_t isDragFile) {
    // Values other than 1 and 0 leave the flag as it was.
    if (isDragFile == 1) InterceptNavigation = true;
    if (isDragFile == 0) InterceptNavigation = false;
}

void BrowserWindow::AttachPage(std::unique_ptr<PageView> page) {
    page_ = std::move(page);
    // A null page gets no wiring.
    if (!page_) return;
    PageView::Events events;
    // The handlers capture this raw; DetachPage clears them with setEvents({}).
    events.beforeNavigate = [this](const std::string& url, NavigationKind kind) {
        // The page's own load after its process ended: the engine does not call it a reload.
        if (std::exchange(reloadPending_, false)) return false;
        return BeforeNavigate(url, kind);
    };
    events.newWindow = [this] { return NewWindow(); };
    events.documentComplete = [this] {
        // A finished load clears the flag, so a later process end reloads once more.
        reloadingAfterEnd_ = false;
        DocumentComplete();
    };
    events.rightButton = [this](const RightButtonEvent& e) { return RightButton(e); };
    events.processEnded = [this](const std::string& why) { PageProcessEnded(why); };
    page_->setEvents(std::move(events));
    // The external script object is made on demand for this window's FormIdx.
    page_->setExternalFactory([this] { return app_.MakeExternal(FormIdx()); });
}

std::unique_ptr<PageView> BrowserWindow::DetachPage() {
    // Events are cleared first, so the page handed back can no longer call into this window.
    if (page_) page_->setEvents({});
    return std::move(page_);
}

void BrowserWindow::Later(std::function<void(BrowserWindow&)> task) {
    std::weak_ptr<BrowserWindow*> weak = self_;
    app_.Post([weak, task = std::move(task)] {
        // lock fails once the window and its self_ are gone, and the task is then dropped.
        if (auto self = weak.lock()) task(**self);
    });
}

void BrowserWindow::PageProcessEnded(const std::string& why) {
    const std::string page =
        FormIdx() < 0 ? "the main window's page" : "the page of child window " + std::to_string(FormIdx());
    // The process ended again before DocumentComplete cleared the flag.
    if (reloadingAfterEnd_) {
        // Loading it over and over would only keep a core busy.
        std::cerr << "halvane: the web process of " << page << " ended again before the page had loaded ("
                  << why << "); the window stays blank\n";
        return;
    }
    std::cerr << "halvane: the web process of " << page << " ended (" << why << "); loading the page again\n";
    // Set before posting, so a second end that comes before the reload finishes is caught above.
    reloadingAfterEnd_ = true;
    // The window may be gone or its page detached by the time this runs; Later and the page check
    // cover both.
    Later([](BrowserWindow& w) {
        if (!w.page_) return;
        // Set just before reload, so the navigation that reload starts is recognised in
        // beforeNavigate.
        w.reloadPending_ = true;
        w.page_->reload();
    });
}

bool BrowserWindow::RightButton(const RightButtonEvent& event) {
    // Swallowed whether or not a call is made: the engine never shows its own menu.
    if (callBacks_[kOnRightButton].CallBackFunction.empty()) return true;
    // The event is copied into the task. The callback entry and its origin are read again when the
    // task runs, since the page may have re-registered or navigated by then.
    Later([event](BrowserWindow& w) {
        const TCALLBACK& entry = w.callBacks_[kOnRightButton];
        const std::string origin = w.callBacks_.RegisteredBy(kOnRightButton);
        if (entry.CallBackFunction.empty() || !w.ShowsOrigin(origin)) return;
        std::optional<std::string> id = w.page_->elementIdAt(event.screenX, event.screenY);
        // No element id at that point means no call.
        if (!id) return;
        w.CallbackCall(origin, RightButtonCall(entry.CallBackFunction, event.screenX, event.screenY, *id),
                       entry.ScriptType);
    });
    return true;
}

void BrowserWindow::PostDropFiles(const std::string& url) {
    // The cursor position and drop text are captured now, at the drop, rather than when the task
    // runs.
    platform::ui::ScreenPoint cursor = app_.Screen().cursorPosition();
    std::string text = app_.DroppedUrlText(url);
    Later([cursor, text](BrowserWindow& w) {
        const TCALLBACK& entry = w.callBacks_[kOnDropFiles];
        const std::string origin = w.callBacks_.RegisteredBy(kOnDropFiles);
        // The same origin and registration checks as the right-button task, made at run time.
        if (entry.CallBackFunction.empty() || !w.ShowsOrigin(origin)) return;
        std::optional<std::string> id = w.page_->elementIdAt(cursor.x, cursor.y);
        if (!id) return;
        w.CallbackCall(origin, DropFilesCall(entry.CallBackFunction, text, *id), entry.ScriptType);
    });
}

}  // namespace halvane
