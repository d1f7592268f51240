/*
 * Wraps one WebKit view for the host. Construction sets engine options, connects engine signals to
 * ViewSignals handlers that turn them into the view's std::function events, and registers the view
 * with the bridge as a PageClient. Script into the page goes through the bridge's synchronous
 * runScript. pushScript adds an allow-list check and an in-page guard that the shown document is
 * still the approved one. Each commit records the URI these checks judge. setPageStyle injects a
 * sheet that applies only under a mark set on pages carrying this view's id.
 */
#include "platform/browser/browser_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>


#include "platform/browser/document_condition.h"
#include "platform/browser/protocol.h"

namespace platform::browser {
namespace {

// Maps engine navigation types to the host's enum. Any type not listed here becomes Other.
NavigationRequest::Type typeOf(WebKitNavigationType t) {
    switch (t) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return NavigationRequest::Type::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return NavigationRequest::Type::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return NavigationRequest::Type::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return NavigationRequest::Type::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return NavigationRequest::Type::FormResubmitted;
    default:
        return NavigationRequest::Type::Other;
    }
}

void configure(WebKitWebView* view) {
    WebKitSettings* s = webkit_web_view_get_settings(view);
    // The host opens windows from script without a user gesture.
    webkit_settings_set_javascript_can_open_windows_automatically(s, TRUE);
    // Undeclared pages of the office system are GBK, as the old engine assumed.
    webkit_settings_set_default_charset(s, "GBK");
    // Developer tools stay off in the embedded page.
    webkit_settings_set_enable_developer_extras(s, FALSE);
    // Back and Forward load the page afresh, as the old engine did: a document kept in the
    // engine's page cache would come back without the host objects and helpers its window
    // gave up when it was left.
    webkit_settings_set_enable_page_cache(s, FALSE);
}

// The answer of a pushed script that found another document than the one it was meant for.
const std::string& movedOnMark() {
    // A random UUID makes the mark unlikely to equal any string a host script returns on its own.
    // It is made once and kept for the whole run.
    static const std::string mark = [] {
        gchar* uuid = g_uuid_string_random();
        std::string m = std::string("moved-on:") + uuid;
        g_free(uuid);
        return m;
    }();
    return mark;
}

// Both refusal cases of pushScript give this same failure, so a caller cannot tell them apart.
Outcome refused() { return Outcome::fail(hresult::kAccessDenied, "The page shows a document the host may not reach."); }

}  // namespace

// The engine's signal handlers of a view.
struct ViewSignals {
    // Each handler gets the BrowserView as self from its connection in init. Friend access lets
    // the handlers read and write the view's private state.
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean button(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean contextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
    static void terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean userMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
};

// The view gets its own user content manager, so setPageStyle changes only this view's sheets and
// scripts. The view keeps its own reference, so the local one is dropped.
BrowserView::BrowserView(BrowserContext& context, GtkContainer* parent) : context_(context) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.webContext(),
                                         "user-content-manager", content, nullptr));
    g_object_unref(content);
    init(parent);
}

BrowserView::BrowserView(BrowserView& opener, GtkContainer* parent) : context_(opener.context_) {
    // A related view shares the opener's web process and context.
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener.view_));
    init(parent);
}

void BrowserView::init(GtkContainer* parent) {
    // Web views start floating. Sinking gives this object a reference that outlives the
    // container's add and destroy; the destructor's unref drops it.
    g_object_ref_sink(view_);
    configure(view_);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(ViewSignals::decidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(ViewSignals::create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(ViewSignals::loadChanged), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(ViewSignals::button), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(ViewSignals::button), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(ViewSignals::contextMenu), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(ViewSignals::terminated), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(ViewSignals::userMessage), this);
    // Without a parent, the caller places the widget, as when it becomes the return of the create
    // signal.
    if (parent) gtk_container_add(parent, GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    // From here the bridge can find this view as a page. The destructor removes it first, before
    // the signals and the widget go.
    context_.bridge().addPage(this);
}

BrowserView::~BrowserView() {
    context_.bridge().removePage(this);
    // Disconnecting before destroy keeps the handlers from reaching a view that is being torn
    // down.
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
}

GtkWidget* BrowserView::widget() const { return GTK_WIDGET(view_); }

void BrowserView::navigate(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void BrowserView::reload() { webkit_web_view_reload(view_); }

std::string BrowserView::uri() const {
    const char* u = webkit_web_view_get_uri(view_);
    // Before anything has loaded, the engine has no URI and this gives an empty string.
    return u ? u : "";
}

void BrowserView::terminateProcess() { webkit_web_view_terminate_web_process(view_); }

uint64_t BrowserView::pageId() const { return webkit_web_view_get_page_id(view_); }

Outcome BrowserView::runScript(const std::string& script, std::chrono::milliseconds timeout) {
    return context_.bridge().runScript(*this, script, timeout);
}

std::optional<std::string> BrowserView::elementIdAt(double clientX, double clientY,
                                                    std::chrono::milliseconds timeout) {
    // Numbers in script text: always with a dot, whatever the user's locale says.
    char x[G_ASCII_DTOSTR_BUF_SIZE], y[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_dtostr(x, sizeof x, clientX);
    g_ascii_dtostr(y, sizeof y, clientY);
    // The expression yields the id as a string, or null. A null, a non-string or a failure all
    // give nullopt below.
    const std::string script = std::string("(function () { var e = document.elementFromPoint(") + x + ", " + y +
                               "); return e && e.id ? String(e.id) : null; })()";
    Outcome o = runScript(script, timeout);
    const std::string* id = std::get_if<std::string>(&o.value);
    if (!o.ok() || !id) return std::nullopt;
    return *id;
}

// Evaluating "document" comes back as a page object, as all objects from runScript do.
Outcome BrowserView::documentObject(std::chrono::milliseconds timeout) { return runScript("document", timeout); }

std::string BrowserView::allowedOrigin() const {
    // Uses the committed URI, so a navigation still in progress keeps the old verdict until it
    // commits.
    if (!context_.bridge().policy().allows(committedUri_)) return {};
    return OriginPolicy::originOf(committedUri_);
}

Outcome BrowserView::pushScript(const std::string& script, std::chrono::milliseconds timeout) {
    if (allowedOrigin().empty()) return refused();
    // Gives a script expression that is spliced into the guard below, or nullopt, which refuses.
    std::optional<std::string> stillThere = approvedDocumentCondition(committedUri_, context_.bridge().policy());
    if (!stillThere) return refused();
    // The engine's news of a new document and this script travel on different roads: the
    // page itself checks, before anything of the script runs, that it is still the
    // document the host approved. A block, not a function, keeps the script's var
    // and function declarations global as before.
    const std::string guarded = "if (!(" + *stillThere + ")) \"" + movedOnMark() + "\"; else {\n" + script + "\n}";
    // For the script "a=1", the page runs: if (!(cond)) "moved-on:…"; else { a=1 }. The if
    // statement's completion value is the mark only when the guard fails.
    Outcome o = runScript(guarded, timeout);
    const std::string* text = std::get_if<std::string>(&o.value);
    // Only an ok string equal to the mark means the guard failed. Any other answer, including the
    // script's own failure, is returned as it is.
    if (o.ok() && text && *text == movedOnMark()) return refused();
    return o;
}

void BrowserView::frameLoaded() {
    // Reached when the page's channel reports a frame load.
    if (onFrameComplete) onFrameComplete();
}

bool BrowserView::connected() const { return context_.bridge().connected(*this); }

void BrowserView::setExternalFactory(std::function<std::shared_ptr<ExternalHandler>()> factory) {
    // Clearing the handler makes the next call, from any document, build a new handler from the
    // new factory.
    factory_ = std::move(factory);
    handler_.reset();
    handlerDocument_ = 0;
}

std::shared_ptr<ExternalHandler> BrowserView::externalHandler(uint64_t document) {
    // One handler per document: a call with a new document number, say 5 after 4, replaces it. A
    // null factory gives null, which the channel answers with access denied.
    if (!handler_ || document != handlerDocument_) {
        handler_ = factory_ ? factory_() : nullptr;
        handlerDocument_ = document;
    }
    return handler_;
}

void BrowserView::setPageStyle(const std::string& css) {
    WebKitUserContentManager* m = webkit_web_view_get_user_content_manager(view_);
    // Both lists are cleared because this view adds only the sheet and its marker script. An empty
    // css therefore removes the styling.
    webkit_user_content_manager_remove_all_style_sheets(m);
    webkit_user_content_manager_remove_all_scripts(m);
    if (css.empty()) return;
    // The engine hands a page opened with window.open its opener's user content, whatever
    // the new view's own: the sheet's rules hold only under the mark, which the script sets
    // in this view's own page, known by its id (the extension gives it to the host's world,
    // where the script runs, out of the pages' reach).
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(m, sheet);
    webkit_user_style_sheet_unref(sheet);
    // For page id 7, the attribute is set only when the host world's global equals 7. A copy
    // inherited by a window opened with another id does nothing.
    const std::string marker = std::string("if (globalThis.") + wire::kHostPageGlobal + " === " +
                               std::to_string(pageId()) +
                               " && document.documentElement)"
                               " document.documentElement.setAttribute('data-host-styled', '');";
    WebKitUserScript* script =
        webkit_user_script_new_for_world(marker.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, wire::kHostWorldName, nullptr, nullptr);
    webkit_user_content_manager_add_script(m, script);
    webkit_user_script_unref(script);
}

gboolean ViewSignals::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* v = static_cast<BrowserView*>(self);
    // Only navigation and new-window actions go to the host. Other decisions, such as responses,
    // return FALSE and take the engine's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    if (!v->onNavigationRequest) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    NavigationRequest r;
    r.url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    r.type = typeOf(webkit_navigation_action_get_navigation_type(action));
    r.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // True from the host ignores the navigation. Either way the decision is made here, and TRUE
    // tells the engine so.
    if (v->onNavigationRequest(r)) {
        webkit_policy_decision_ignore(decision);
    } else {
        webkit_policy_decision_use(decision);
    }
    return TRUE;
}

GtkWidget* ViewSignals::create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    auto* v = static_cast<BrowserView*>(self);
    // Returning null refuses the window, and window.open then gives null in the page.
    if (!v->onNewWindow) return nullptr;
    const char* url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    BrowserView* child = v->onNewWindow(url ? url : "");
    // The engine takes this widget as the new page's view, so the child must come from the opener
    // constructor.
    return child ? GTK_WIDGET(child->view_) : nullptr;
}

void ViewSignals::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* v = static_cast<BrowserView*>(self);
    // Commit is where the shown document changes: committedUri_ and the counter move together
    // here, and only here.
    if (event == WEBKIT_LOAD_COMMITTED) {
        v->committedUri_ = v->uri();
        ++v->committedDocuments_;
    } else if (event == WEBKIT_LOAD_FINISHED && v->onDocumentComplete) {
        v->onDocumentComplete();
    }
}

gboolean ViewSignals::button(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* v = static_cast<BrowserView*>(self);
    // Only the right button (3) goes to the host. Other buttons, or no handler, go on to the
    // engine.
    if (event->button != 3 || !v->onRightButton) return FALSE;
    PointerEvent p;
    p.rootX = event->x_root;
    p.rootY = event->y_root;
    p.clientX = event->x;
    p.clientY = event->y;
    p.press = event->type == GDK_BUTTON_PRESS;
    // Other event types, such as double and triple clicks, are swallowed without reaching the
    // host.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
    return v->onRightButton(p) ? TRUE : FALSE;
}

gboolean ViewSignals::contextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self) {
    auto* v = static_cast<BrowserView*>(self);
    // No engine menu unless the host asks for it.
    return v->onContextMenu && v->onContextMenu() ? FALSE : TRUE;
}

void ViewSignals::terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* v = static_cast<BrowserView*>(self);
    // The bridge is told before the host's handler runs, even when there is no host handler.
    v->context_.bridge().processEnded(*v);
    if (!v->onProcessEnded) return;
    // Any reason not mapped below, a crash included, stays Crashed.
    ProcessEnd end = ProcessEnd::Crashed;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) end = ProcessEnd::OutOfMemory;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) end = ProcessEnd::TerminatedByHost;
    v->onProcessEnded(end);
}

gboolean ViewSignals::userMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    // Messages with other names go on to other handlers. A page message without a string token is
    // claimed and dropped.
    if (g_strcmp0(webkit_user_message_get_name(message), wire::kPageMessageName) != 0) return FALSE;
    GVariant* token = webkit_user_message_get_parameters(message);
    if (token && g_variant_is_of_type(token, G_VARIANT_TYPE_STRING)) {
        auto* v = static_cast<BrowserView*>(self);
        // handleCall waits for this announcement when a page's first call overtakes it on the
        // channel.
        v->context_.bridge().pageAnnounced(v->pageId(), g_variant_get_string(token, nullptr));
    }
    return TRUE;
}

}  // namespace platform::browser
