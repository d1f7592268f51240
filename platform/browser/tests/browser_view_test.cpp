// The view's events against the real engine: navigation requests, new-window
// requests, the right button and the engine's context menu, page styling.
#include <gtest/gtest.h>

#include "platform/browser/document_condition.h"
#include "platform/browser/tests/page_fixture.h"
#include "platform/testdesktop/synthetic_key.h"

namespace platform::browser::testing {
namespace {

using ViewTest = PageTest;

// The size check comes first because the subtraction is on size_t; for s = "b" and tail = "d.htm"
// it would wrap around instead of going negative.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(ViewTest, NavigationRequestsReachTheHostWhichMayCancelThem) {
    std::vector<NavigationRequest> seen;
    int newWindows = 0;
    auto w = open(page("a.htm", "<a id=same href='b.htm'>b</a><a id=blank target=_blank href='c.htm'>c</a>"));
    page("b.htm", "<p>b</p>");
    page("d.htm", "<p>d</p>");
    w->view->onNavigationRequest = [&](const NavigationRequest& r) {
        seen.push_back(r);
        // Returning false refuses the request, so b.htm and c.htm never load; a second completed
        // document can then only be d.htm.
        return !endsWith(r.url, "d.htm");  // only d.htm may load
    };
    // The blank-target link is refused in the request handler above, so the test expects this hook
    // never to run.
    w->view->onNewWindow = [&](const std::string&) {
        ++newWindows;
        return nullptr;
    };
    eval(*w->view, "document.getElementById('same').click(); 0");
    ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
    EXPECT_TRUE(endsWith(seen[0].url, "b.htm"));
    EXPECT_EQ(seen[0].type, NavigationRequest::Type::LinkClicked);
    EXPECT_FALSE(seen[0].newWindow);

    eval(*w->view, "document.getElementById('blank').click(); 0");
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_TRUE(endsWith(seen[1].url, "c.htm"));
    EXPECT_TRUE(seen[1].newWindow);

    eval(*w->view, "location.href = 'd.htm'; 0");
    // a.htm was the first completed document, so a count above 1 means the allowed navigation
    // finished.
    ASSERT_TRUE(waitFor([&] { return w->documentsComplete > 1; }));
    EXPECT_TRUE(endsWith(w->view->uri(), "d.htm"));
    EXPECT_EQ(newWindows, 0);
    // Exactly three requests means the refused ones were neither repeated nor reported twice.
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ViewTest, FramesOfAnyOriginReportTheirLoadsAndJavascriptUrlsRunInPlace) {
    page("f1.htm", "<p>one</p>");
    page("f2.htm", "<p>two</p>");
    const std::string foreign = page("f3.htm", "<p>three</p>", /*allowed=*/false);
    auto w = open(page("a.htm", "<iframe id=f src='f1.htm'></iframe>"
                                "<a id=js href='javascript:window.ran = (window.ran || 0) + 1; void 0'>run</a>"));
    int frames = 0;
    std::vector<std::string> navigations;
    w->view->onFrameComplete = [&] { ++frames; };
    // Every request is refused, yet the frame loads below still complete, including the page
    // opened with allowed=false.
    w->view->onNavigationRequest = [&](const NavigationRequest& r) {
        navigations.push_back(r.url);
        return false;
    };
    eval(*w->view, "document.getElementById('f').src = 'f2.htm'; 0");
    ASSERT_TRUE(waitFor([&] { return frames == 1; }));
    eval(*w->view, "document.getElementById('f').src = '" + foreign + "'; 0");
    ASSERT_TRUE(waitFor([&] { return frames == 2; }));
    // Only the iframe changed, so the top document's count stays at its first load.
    EXPECT_EQ(w->documentsComplete, 1);  // the main document loaded once

    // A javascript: link runs in the page itself; it is not a navigation.
    navigations.clear();
    eval(*w->view, "document.getElementById('js').click(); 0");
    // Waiting for "1" rather than any value checks that the script ran exactly once.
    ASSERT_TRUE(waitFor([&] { return evalText(*w->view, "String(window.ran)") == "1"; }, 5000));
    EXPECT_TRUE(navigations.empty());
    EXPECT_EQ(w->documentsComplete, 1);
}

// Sends a right-button press to the view as the window system would.
bool rightPress(GtkWidget* view, double x, double y) {
    // The window gets an extra reference because freeing the event releases the one it holds.
    GdkEvent* e = gdk_event_new(GDK_BUTTON_PRESS);
    e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    e->button.button = 3;
    e->button.x = x;
    e->button.y = y;
    // Root coordinates are offset from the client ones so the two can be told apart, e.g. x = 10
    // gives x_root = 110.
    e->button.x_root = x + 100;
    e->button.y_root = y + 200;
    e->button.time = GDK_CURRENT_TIME;
    // Real pointer events carry a device, so the default seat's pointer is attached as one.
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // The result is true when a handler stopped the event.
    const bool handled = gtk_widget_event(view, e);
    gdk_event_free(e);
    return handled;
}

TEST_F(ViewTest, RightButtonIsOfferedToTheHostFirstAndNoEngineMenuShows) {
    auto w = open(page("a.htm", "<div style='width:100%;height:300px'></div><script>window.menus = 0;"
                                " document.addEventListener('contextmenu', function () { window.menus++ })</script>"));
    std::vector<PointerEvent> presses;
    bool swallow = true;
    int menuAsks = 0;
    w->view->onRightButton = [&](const PointerEvent& p) {
        presses.push_back(p);
        return swallow;
    };
    w->view->onContextMenu = [&] {
        ++menuAsks;
        return false;
    };
    // The host's handler returns true, so the press counts as handled and the page does not see
    // it.
    EXPECT_TRUE(rightPress(w->view->widget(), 10, 20));
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].rootX, 110);
    // clientY keeps the y passed in, while rootX carries the +100 offset (10 + 100).
    EXPECT_EQ(presses[0].clientY, 20);
    EXPECT_TRUE(presses[0].press);

    swallow = false;
    rightPress(w->view->widget(), 30, 40);
    ASSERT_TRUE(waitFor([&] { return menuAsks > 0; }, 5000));
    // Only the second, unswallowed press reached the page, so its contextmenu listener ran once.
    EXPECT_EQ(evalText(*w->view, "String(window.menus)"), "1");
}

TEST_F(ViewTest, KeyboardAsksForTheEngineMenuWithoutTheRightButton) {
    auto w = open(page("a.htm", "<input id=i>"));
    int presses = 0, menuAsks = 0;
    w->view->onRightButton = [&](const PointerEvent&) { return ++presses, true; };
    w->view->onContextMenu = [&] { return ++menuAsks, false; };
    // The view needs focus for the synthetic keys to reach it, and the input needs it for the
    // engine to act on them.
    gtk_widget_grab_focus(w->view->widget());
    eval(*w->view, "document.getElementById('i').focus(); 0");
    platform::testing::SendKey(w->view->widget(), GDK_KEY_Menu);
    ASSERT_TRUE(waitFor([&] { return menuAsks == 1; }, 5000));
    platform::testing::SendKey(w->view->widget(), GDK_KEY_F10, GDK_SHIFT_MASK);
    ASSERT_TRUE(waitFor([&] { return menuAsks == 2; }, 5000));
    // Neither the Menu key nor Shift+F10 goes through the right-button hook.
    EXPECT_EQ(presses, 0);
}

TEST_F(ViewTest, PageStyleAppliesToTheTopFrameOfTheViewsOwnDocuments) {
    // The window is built by hand so that the page style is set before the first navigation.
    auto w = std::make_unique<PageWindow>();
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->view = std::make_unique<BrowserView>(*context, GTK_CONTAINER(w->window));
    watch(*w);
    const std::string root = BrowserView::kStyledRoot;
    // Each rule is prefixed with kStyledRoot, so it applies only where that selector matches; the
    // child window below shows the browser's defaults instead.
    w->view->setPageStyle(root + "," + root + " body{overflow:hidden!important}" + root +
                          " body{border:none!important;margin:0px!important}");
    gtk_widget_show_all(w->window);
    w->view->navigate(page("a.htm", "<p>styled</p>"));
    ASSERT_TRUE(waitFor([&] { return w->documentsComplete > 0 && w->view->connected(); }));
    EXPECT_EQ(evalText(*w->view, "var s = getComputedStyle(document.body); s.marginTop + ' ' + s.overflow"),
              "0px hidden");

    // A window the page opens keeps the browser's own styling.
    std::unique_ptr<PageWindow> child;
    // The returned view hosts the opened page; openRelated ties it to this view.
    w->view->onNewWindow = [&](const std::string&) {
        child = openRelated(*w->view);
        return child->view.get();
    };
    page("b.htm", "<p>plain</p>");
    eval(*w->view, "window.open('b.htm'); 0");
    ASSERT_TRUE(waitFor([&] { return child && child->documentsComplete > 0 && child->view->connected(); }));
    // 8px and visible are the browser's default body margin and overflow, so none of the parent's
    // style reached the child.
    EXPECT_EQ(evalText(*child->view, "var s = getComputedStyle(document.body); s.marginTop + ' ' + s.overflow"),
              "8px visible");
}

TEST_F(ViewTest, APushedScriptRunsOnlyWhileThePageShowsAnApprovedDocument) {
    auto w = open(page("a.htm", "<p>a</p>"));
    const std::optional<std::string> condition =
        approvedDocumentCondition(w->view->committedUri(), context->bridge().policy());
    ASSERT_TRUE(condition);
    // std::get throws if the expression yields anything but a bool.
    auto holds = [&] { return std::get<bool>(eval(*w->view, *condition)); };
    EXPECT_TRUE(holds());
    // The same document under other addresses (the engine lets a local page change only
    // their query and fragment).
    eval(*w->view, "history.pushState(null, '', 'a.htm?step=2'); location.hash = 'x'; 0");
    EXPECT_TRUE(holds());

    // Documents elsewhere, with folder names close to the allowed one.
    const std::string root = appDir.substr(0, appDir.size() - 4);  // without "app/"
    // Each folder is a sibling of app/ whose name shares a prefix with it or differs by one
    // character, so a plain prefix test on the path would accept some of them.
    for (const std::string& folder : {root + "other/", root + "app2/", root + "ap/", root + "app!/"}) {
        g_mkdir_with_parents(folder.c_str(), 0700);
        const std::string path = folder + "c.htm";
        g_file_set_contents(path.c_str(), "<p>c</p>", -1, nullptr);
        gchar* url = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        // The count is taken before navigating so the wait is for this load only.
        const int loads = w->documentsComplete;
        w->view->navigate(url);
        g_free(url);
        ASSERT_TRUE(waitFor([&] { return w->documentsComplete > loads; }));
        EXPECT_FALSE(holds()) << folder;
    }
}

}  // namespace
}  // namespace platform::browser::testing
