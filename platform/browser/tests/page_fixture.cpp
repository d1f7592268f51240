/*
 * Gives browser integration tests a real desktop, a GLib event loop and a per-test BrowserContext
 * whose allowed origins are the test's own app folder. A test writes pages as files with page(),
 * opens each in a GTK window with open(), and talks to it with eval/evalText. Meanwhile watch()
 * gives every new document a TableExternal built from the fixture's calls map and counts completed
 * documents. The suite-level desktop and loop must exist before any context, and TearDown pumps
 * the loop so engine teardown ends before the next test.
 */
#include "platform/browser/tests/page_fixture.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <fstream>

namespace platform::browser::testing {

// The name is lower-cased with ASCII rules only, so a page's external.ECHO finds the key "echo". A
// name missing from the table fails with kUnknownName and never reaches a lambda.
Outcome TableExternal::invoke(const std::string& name, const std::vector<Value>& args) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    auto it = table_.find(key);
    if (it == table_.end()) return Outcome::fail(hresult::kUnknownName, "Unknown name.");
    return it->second(args);
}

// The view is destroyed before the GTK window that contains it, so it never outlives its
// container.
PageWindow::~PageWindow() {
    view.reset();
    if (window) gtk_widget_destroy(window);
}

// The names are indexed by Value's variant index, so they must keep the order of Value's nine
// alternatives.
std::string kindOf(const Value& v) {
    static const char* const names[] = {"undefined", "null", "bool", "int", "double",
                                        "string",    "date", "page", "host"};
    return names[v.index()];
}

// These become BrowserOptions::externalMembers in SetUp, the member names the context is given for
// window.external.
std::vector<std::string> PageTest::memberNames() {
    return {"Echo", "Kinds", "Fail", "Pump", "Nest", "OpenChild", "GetScreenSize", "OpenRecordset",
            "Dispose", "Record", "Nop", "Add", "Crash", "Self", "GetDocumentObject", "TextOf", "NumberOf"};
}

// The desktop session is created before the toolkit is initialised. Without a display the suite
// stops here.
void PageTest::SetUpTestSuite() {
    desktop = std::make_unique<platform::testing::DesktopSession>();
    ASSERT_TRUE(initToolkit()) << "no display";
    loop = std::make_unique<GlibEventLoop>();
}

void PageTest::TearDownTestSuite() {
    loop.reset();
    desktop.reset();
}

// Each test gets folders named after itself under the desktop's scratch folder. Only app/ is an
// allowed origin, so pages written with allowed=false land in other/, outside the policy.
void PageTest::SetUp() {
    const std::string root = desktop->scratchDir() + "/" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    appDir = root + "/app/";
    otherDir = root + "/other/";
    g_mkdir_with_parents(appDir.c_str(), 0700);
    g_mkdir_with_parents(otherDir.c_str(), 0700);
    BrowserOptions options;
    gchar* appUrl = g_filename_to_uri(appDir.c_str(), nullptr, nullptr);
    options.allowedOrigins = {appUrl};
    g_free(appUrl);
    options.externalMembers = memberNames();
    context = std::make_unique<BrowserContext>(options);
    context->useEventLoop(*loop);
}

void PageTest::TearDown() {
    // The context goes first. Then at most 50 non-blocking iterations drain pending events, and
    // the loop stops early once none are left.
    context.reset();
    // Let the engine finish tearing down views before the next test.
    for (int i = 0; i < 50 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

// Every page is wrapped in a UTF-8 HTML shell. The returned value is the file URL that GLib builds
// from the path.
std::string PageTest::page(const std::string& name, const std::string& body, bool allowed) {
    const std::string path = (allowed ? appDir : otherDir) + name;
    std::ofstream(path) << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" << body
                        << "</body></html>";
    gchar* url = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = url;
    g_free(url);
    return out;
}

void PageTest::watch(PageWindow& w) {
    // The factory passes the current calls map by value into TableExternal, so each document gets
    // a copy made when it is created. Later changes to calls do not reach handlers already made.
    w.view->setExternalFactory([this] { return std::make_shared<TableExternal>(calls); });
    w.view->onDocumentComplete = [&w] { ++w.documentsComplete; };
}

// Waits until the first document is complete and the view reports a connection. A timeout is only
// an EXPECT failure, so the window is returned either way.
std::unique_ptr<PageWindow> PageTest::open(const std::string& url) {
    auto w = std::make_unique<PageWindow>();
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(w->window), 400, 300);
    w->view = std::make_unique<BrowserView>(*context, GTK_CONTAINER(w->window));
    watch(*w);
    gtk_widget_show_all(w->window);
    w->view->navigate(url);
    PageWindow* raw = w.get();
    EXPECT_TRUE(waitFor([raw] { return raw->documentsComplete > 0 && raw->view->connected(); }))
        << "page did not load: " << url;
    return w;
}

// The related view is built from its opener, not from the context. It is not navigated or waited
// for, since the opener's window.open drives it.
std::unique_ptr<PageWindow> PageTest::openRelated(BrowserView& opener) {
    auto w = std::make_unique<PageWindow>();
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->view = std::make_unique<BrowserView>(opener, GTK_CONTAINER(w->window));
    watch(*w);
    gtk_widget_show_all(w->window);
    return w;
}

// The deadline is in microseconds: 20000 ms becomes 20,000,000 µs. A pass that dispatched nothing
// sleeps 1 ms instead of spinning. done() is checked before the deadline, so a condition already
// met returns true.
bool PageTest::waitFor(const std::function<bool()>& done, int timeoutMs) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE) || (g_usleep(1000), true);
    }
    return true;
}

// The script gets its own 20-second limit. On failure the test is marked and the Outcome's
// Undefined value is returned.
Value PageTest::eval(BrowserView& view, const std::string& script) {
    Outcome o = view.runScript(script, std::chrono::milliseconds(20000));
    EXPECT_TRUE(o.ok()) << script << " -> " << (o.error ? o.error->description : "");
    return o.value;
}

// A non-string result gives "" and a failure that names the value's kind.
std::string PageTest::evalText(BrowserView& view, const std::string& script) {
    Value v = eval(view, script);
    const std::string* s = std::get_if<std::string>(&v);
    EXPECT_TRUE(s) << script << " gave a " << kindOf(v);
    return s ? *s : std::string();
}

}  // namespace platform::browser::testing
