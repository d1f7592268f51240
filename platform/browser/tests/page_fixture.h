// A desktop, an event loop and a browser context for integration tests with the
// real engine: pages are files in a scratch folder, views live in real windows.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/browser_context.h"
#include "platform/browser/browser_view.h"
#include "platform/testdesktop/desktop_session.h"
#include "platform/eventloop/glib_event_loop.h"

namespace platform::browser::testing {

// Answers window.external calls from a table of lambdas keyed by lower-case name.
class TableExternal final : public ExternalHandler {
public:
    using Fn = std::function<Outcome(const std::vector<Value>&)>;
    explicit TableExternal(std::map<std::string, Fn> table) : table_(std::move(table)) {}
    Outcome invoke(const std::string& name, const std::vector<Value>& args) override;

private:
    std::map<std::string, Fn> table_;
};

// A top-level window holding one view.
struct PageWindow {
    GtkWidget* window = nullptr;
    std::unique_ptr<BrowserView> view;
    int documentsComplete = 0;
    ~PageWindow();
};

class PageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Writes a page into the allowed folder (or the other one) and returns its URL.
    std::string page(const std::string& name, const std::string& body, bool allowed = true);
    // A window whose view shows `url`, its document complete and its process connected.
    std::unique_ptr<PageWindow> open(const std::string& url);
    // A window for a window.open child of `opener` (not yet loaded).
    std::unique_ptr<PageWindow> openRelated(BrowserView& opener);
    void watch(PageWindow& w);
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);
    // Runs script that must succeed and returns its value.
    Value eval(BrowserView& view, const std::string& script);
    std::string evalText(BrowserView& view, const std::string& script);

    // The handler each new document of every view gets.
    std::map<std::string, TableExternal::Fn> calls;
    static std::vector<std::string> memberNames();

    static inline std::unique_ptr<platform::testing::DesktopSession> desktop;
    static inline std::unique_ptr<GlibEventLoop> loop;
    std::unique_ptr<BrowserContext> context;
    std::string appDir, otherDir;
};

std::string kindOf(const Value& v);

}  // namespace platform::browser::testing
