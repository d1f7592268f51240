// A window's pages across the engine's history, through the real program: Back and Forward
// in the main window and in a child, each step with the recordset its page holds and a new one.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/app/tests/program_fixture.h"

namespace halvane {
namespace {

// A page that fetches a recordset when it loads and keeps it.
std::string HoldingPage(const std::string& name, int userId) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + name + "</title></head><body>" + name +
           "<script>window.held = external.DataHelper_getTable('select USER_NAME from T_USER where USER_ID=" +
           std::to_string(userId) + "'); window.loaded = true;</script></body></html>";
}

// A chat page that the host polls and runs script in.
const char* const kChatPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>chat</title></head>
<body><input id="rid" value="3"><input id="sid" value="1">
<script>window.polled = null; window.pushed = false;
function showNewMsg(t) { if (t) window.polled = t; }
function push() { window.pushed = true; }</script></body></html>)";

class PageHistory : public testing::ProgramTest {
protected:
    void SetUp() override {
        StartProgram({{"list.htm", HoldingPage("list", 1)}, {"detail.htm", HoldingPage("detail", 2)},
                      {"chat.htm", kChatPage}},
                     {}, "list.htm");
        ASSERT_TRUE(mainLoaded());
    }

    // The window shows `name`, loaded, and its page still reads the recordset it holds and
    // fetches a new one.
    bool showsWorkingPage(BrowserWindow& w, const std::string& name, const std::string& heldName) {
        return waitFor([&] {
            return pageHolds(w, "document.title === '" + name + "' && window.loaded === true");
        }) && pageHolds(w, "window.held('USER_NAME') == '" + heldName + "'") &&
               pageHolds(w, "external.DataHelper_getTable('select 7 as N')('N').Value === 7");
    }

    void TearDown() override {
        if (navigateAway) g_source_remove(navigateAway);
        ProgramTest::TearDown();
    }

    static std::string FileUrl(const std::filesystem::path& file) {
        gchar* url = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        std::string out = url ? url : "";
        g_free(url);
        return out;
    }

    // Once the hold child (slot 1) is up: the polled child (slot 0) goes `elsewhere`, and
    // once the host has seen it there, the hold child closes.
    static gboolean NavigateAwayWhileHeld(gpointer self) {
        auto* t = static_cast<PageHistory*>(self);
        TFormChild* hold = t->app().ChildForm(1);
        if (!hold || !hold->Model().visible) return G_SOURCE_CONTINUE;
        t->navigateAway = 0;
        PageView& polled = *t->app().ChildForm(0)->Page();
        polled.navigate(FileUrl(t->elsewhere));
        t->waitFor([&] { return polled.documentOrigin().empty(); });
        hold->RequestClose();
        return G_SOURCE_REMOVE;
    }

    std::filesystem::path elsewhere;
    guint navigateAway = 0;

    // list -> detail -> Back -> Forward -> Back; `step` runs each navigation's script.
    void walk(BrowserWindow& w, const std::function<void(const std::string&)>& step) {
        ASSERT_TRUE(showsWorkingPage(w, "list", "Ann"));
        step("location.href = 'detail.htm';");
        EXPECT_TRUE(showsWorkingPage(w, "detail", "Bob")) << "detail";
        step("history.back();");
        EXPECT_TRUE(showsWorkingPage(w, "list", "Ann")) << "back to list";
        step("history.forward();");
        EXPECT_TRUE(showsWorkingPage(w, "detail", "Bob")) << "forward to detail";
        step("history.back();");
        EXPECT_TRUE(showsWorkingPage(w, "list", "Ann")) << "back again";
    }
};

TEST_F(PageHistory, BackAndForwardInAChildWindow) {
    app().FormMain().ScriptCall("window.open('list.htm');", "javascript");
    ASSERT_TRUE(waitFor([&] { return app().ChildForm(0) != nullptr; }));
    TFormChild& child = *app().ChildForm(0);
    walk(child, [&](const std::string& script) { child.ScriptCall(script, "javascript"); });
}

TEST_F(PageHistory, BackAndForwardInTheMainWindow) {
    // The main window sends navigations to new windows until its page disarms that.
    TFormMain& main = app().FormMain();
    walk(main, [&](const std::string& script) { main.ScriptCall("external.SetDragFile(0); " + script, "javascript"); });
    EXPECT_EQ(app().ChildForm(0), nullptr);
}

TEST_F(PageHistory, AfterHistoryChangesInALocalPageTheHostStillReachesIt) {
    app().FormMain().ScriptCall("window.open('chat.htm');", "javascript");
    ASSERT_TRUE(waitFor([&] {
        TFormChild* c = app().ChildForm(0);
        return c && pageHolds(*c, "document.title === 'chat'");
    }));
    TFormChild& child = *app().ChildForm(0);
    // The same document under another address: its history changed.
    child.ScriptCall("history.pushState(null, '', 'chat.htm?with=3'); location.hash = 'latest';", "javascript");
    app().FormMain().ScriptCall("external.RegCBTimer(0, 0, 1, 'EE_GetPrivateMessage');"
                                "external.ExecScript(0, 'push()', 'javascript');",
                                "javascript");
    EXPECT_TRUE(waitFor([&] { return pageHolds(child, "window.pushed === true && window.polled !== null"); }));
    EXPECT_TRUE(pageHolds(child, "location.search === '?with=3' && window.polled.indexOf('早上好') >= 0"));
}

TEST_F(PageHistory, APollThatMeetsANavigationLeavesTheMessagesUnread) {
    // The window goes elsewhere while the poll reads its page: its sid waits on a person.
    std::string trapped = kChatPage;
    trapped.insert(trapped.rfind("</script>"),
                   "Object.defineProperty(document.getElementById('sid'), 'value', { get: function () {"
                   " try { external.NewChildForm('hold', 'hold', 'blank.htm', 0, 0, 200, 100,"
                   " 0, 1, 0, 0, 0, 0, 0, 0) } catch (e) {} return '1' } });");
    std::ofstream(folder / "web" / "trapped.htm") << trapped;
    std::ofstream(folder / "web" / "blank.htm") << "<!DOCTYPE html><html><body></body></html>";
    elsewhere = folder.parent_path().parent_path() / "elsewhere.htm";
    std::ofstream(elsewhere) << "<!DOCTYPE html><html><body>elsewhere</body></html>";
    const std::string unread = "select count(*) from ZELVO_MSG where SID=3 and RID=1 and CURR=0";
    const std::string unreadBefore = db.query(unread);
    ASSERT_NE(unreadBefore, "0");

    app().FormMain().ScriptCall("window.open('trapped.htm');", "javascript");
    ASSERT_TRUE(waitFor([&] {
        TFormChild* c = app().ChildForm(0);
        return c && pageHolds(*c, "document.title === 'chat'");
    }));
    TFormChild& child = *app().ChildForm(0);
    navigateAway = g_timeout_add(20, &PageHistory::NavigateAwayWhileHeld, this);
    app().FormMain().ScriptCall("external.RegCBTimer(0, 0, 1, 'EE_GetPrivateMessage');", "javascript");
    ASSERT_TRUE(waitFor([&] { return navigateAway == 0 && app().ChildForm(1) == nullptr; }));
    pause(2500);  // later ticks find the page elsewhere and skip it
    EXPECT_EQ(db.query(unread), unreadBefore);

    // Back on the chat page, the next poll shows them.
    child.Page()->navigate(FileUrl(folder / "web" / "chat.htm"));
    EXPECT_TRUE(waitFor([&] { return pageHolds(child, "window.polled !== null && window.polled.indexOf('早上好') >= 0"); }));
    EXPECT_EQ(db.query(unread), "0");
}

}  // namespace
}  // namespace halvane
