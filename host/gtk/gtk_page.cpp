/*
 * GtkPage puts the embedded engine's BrowserView behind the PageView interface. Each constructor
 * builds the view, then wire() routes the engine's callbacks into the hooks in events_. Because
 * the hooks are read only when a callback fires, setEvents can replace them at any time. Script
 * calls go through pushScript: an access-denied failure is thrown as PushRefused and any other
 * failure as ScriptCallError. navigate records the address in requested_ so that reload can ask
 * for it again before any document has committed.
 */
#include "host/gtk/gtk_page.h"

#include <gtk/gtk.h>
#include <strings.h>

#include "platform/text/js_string_literal.h"

namespace halvane {

namespace {

namespace browser = platform::browser;

// Lookups from input handlers give up after this and count as "no element".
constexpr std::chrono::milliseconds kElementLookupTimeout{5000};

// A refusal is a failed outcome whose error number is access denied; error is read only once ok()
// is false, so a success never touches it.
bool isRefusal(const browser::Outcome& o) { return !o.ok() && o.error->number == browser::hresult::kAccessDenied; }

// Both form submission types map to FormSubmitted, and Other falls through to the final return.
NavigationKind kindOf(browser::NavigationRequest::Type type) {
    switch (type) {
    case browser::NavigationRequest::Type::LinkClicked: return NavigationKind::LinkClicked;
    case browser::NavigationRequest::Type::FormSubmitted:
    case browser::NavigationRequest::Type::FormResubmitted: return NavigationKind::FormSubmitted;
    case browser::NavigationRequest::Type::BackForward: return NavigationKind::BackForward;
    case browser::NavigationRequest::Type::Reload: return NavigationKind::Reload;
    case browser::NavigationRequest::Type::Other: break;
    }
    return NavigationKind::Other;
}

// Crashed, and any value not listed, falls through to the generic text.
std::string processEndText(browser::ProcessEnd end) {
    switch (end) {
    case browser::ProcessEnd::OutOfMemory: return "it ran out of memory";
    case browser::ProcessEnd::TerminatedByHost: return "the program ended it";
    case browser::ProcessEnd::Crashed: break;
    }
    return "it crashed or was killed";
}

}  // namespace

GtkPage::GtkPage(browser::BrowserContext& context, GtkContainer* parent)
    : view_(std::make_unique<browser::BrowserView>(context, parent)) {
    // Runs after view_ exists, because it sets the view's callbacks; the lambdas capture this.
    wire();
}

GtkPage::GtkPage(GtkPage& opener, GtkContainer* parent)
    : view_(std::make_unique<browser::BrowserView>(*opener.view_, parent)) {
    wire();
}

void GtkPage::wire() {
    // With no beforeNavigate hook set, the answer is false.
    view_->onNavigationRequest = [this](const browser::NavigationRequest& r) {
        return events_.beforeNavigate && events_.beforeNavigate(r.url, kindOf(r.type));
    };
    view_->onNewWindow = [this](const std::string&) -> browser::BrowserView* {
        if (!events_.newWindow) return nullptr;
        // The hook's page is taken to be a GtkPage, and its view is what the engine fills; no hook
        // or a null page gives the engine null.
        auto* page = static_cast<GtkPage*>(events_.newWindow());
        return page ? page->view_.get() : nullptr;
    };
    // A frame's document completing counts as a document complete, as it did for the old engine.
    view_->onDocumentComplete = view_->onFrameComplete = [this] {
        if (events_.documentComplete) events_.documentComplete();
    };
    view_->onRightButton = [this](const browser::PointerEvent& e) {
        // With no hook, true goes back to the engine.
        if (!events_.rightButton) return true;
        // The root coordinates are truncated to whole pixels.
        return events_.rightButton(
            {static_cast<int32_t>(e.rootX), static_cast<int32_t>(e.rootY), e.press});
    };
    // The right-button hook swallows every press it sees, so a menu the engine is still
    // asked for came another way (the keyboard's Menu key, Shift+F10): it is the engine's own.
    view_->onContextMenu = [] { return true; };
    view_->onProcessEnded = [this](browser::ProcessEnd end) {
        if (events_.processEnded) events_.processEnded(processEndText(end));
    };
}

void GtkPage::setEvents(Events events) { events_ = std::move(events); }

// The language is compared case-insensitively, so "VBScript" and "vbscript" are both refused
// before the engine is asked.
void GtkPage::execScript(const std::string& text, const std::string& language) {
    if (::strcasecmp(language.c_str(), "vbscript") == 0)
        throw ScriptCallError("VBScript is not available in this browser");
    browser::Outcome outcome = view_->pushScript(text);
    // A refusal is also a failure, so it must be tested before the general check or it would
    // surface as ScriptCallError.
    if (isRefusal(outcome)) throw PushRefused(outcome.error->description);
    if (!outcome.ok()) throw ScriptCallError(outcome.error->description);
}

// Turns screen coordinates into the widget's own coordinates, then asks the page which element is
// there.
std::optional<std::string> GtkPage::elementIdAt(int32_t screenX, int32_t screenY) {
    GdkWindow* window = gtk_widget_get_window(view_->widget());
    if (!window) return std::nullopt;
    int originX = 0, originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    GtkAllocation a;
    gtk_widget_get_allocation(view_->widget(), &a);
    // A widget with its own GdkWindow has that window's origin as its (0,0), so its allocation
    // offset must not be subtracted again.
    if (gtk_widget_get_has_window(view_->widget())) a.x = a.y = 0;
    // Example: screen (500,300), origin (100,50), allocation at (10,20) gives page point
    // (390,230).
    int x = screenX - originX - a.x;
    int y = screenY - originY - a.y;
    std::string script = "(function(){var e=document.elementFromPoint(" + std::to_string(x) + "," +
                         std::to_string(y) + ");return e?String(e.id):null;})()";
    // The wait is bounded by kElementLookupTimeout; a timeout or any other failure gives no
    // element.
    browser::Outcome outcome = view_->pushScript(script, kElementLookupTimeout);
    if (!outcome.ok()) return std::nullopt;
    // The script returns null when there is no element, which is not a string and so becomes
    // nullopt; an element without an id gives an empty string.
    if (const std::string* id = std::get_if<std::string>(&outcome.value)) return *id;
    return std::nullopt;
}

std::string GtkPage::elementValue(const std::string& id) {
    // The id goes into the script only through JsStringLiteral, both in the lookup and in the
    // error text.
    std::string script = "(function(){var e=document.getElementById(" + platform::text::JsStringLiteral(id) +
                         ");if(!e)throw new Error('no element '+" + platform::text::JsStringLiteral(id) +
                         ");return String(e.value);})()";
    browser::Outcome outcome = view_->pushScript(script);
    if (isRefusal(outcome)) throw PushRefused(outcome.error->description);
    // A missing element throws inside the script, and that arrives here as a failed outcome.
    if (!outcome.ok()) throw ScriptCallError(outcome.error->description);
    if (const std::string* value = std::get_if<std::string>(&outcome.value)) return *value;
    throw ScriptCallError("the value of '" + id + "' is not a text");
}

void GtkPage::navigate(const std::string& url) {
    // Stored before the call, so a reload issued before the first commit can use it.
    requested_ = url;
    view_->navigate(url);
}

void GtkPage::reload() {
    // Before its first document came, the engine has nothing it would load again (and
    // no longer knows the address): the page is asked for anew.
    if (view_->committedUri().empty() && !requested_.empty()) {
        view_->navigate(requested_);
    } else {
        view_->reload();
    }
}

void GtkPage::setPageStyled(bool styled) {
    // With root written as R, the stylesheet is "R,R body{overflow:hidden!important}R
    // body{border:none!important;margin:0px!important}"; the empty string turns the styling off.
    const std::string root = browser::BrowserView::kStyledRoot;
    view_->setPageStyle(styled ? root + "," + root + " body{overflow:hidden!important}" + root +
                                     " body{border:none!important;margin:0px!important}"
                               : "");
}

}  // namespace halvane
