// A window's pages across the engine's history, through the real program: Back and Forward
// in the main window and in a child, each step with the recordset its page holds and a new one.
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

}  // namespace
}  // namespace halvane
