// What the host pushes into pages follows the document a window shows now, through the
// real engine: a child window that polls messages, has callbacks and takes ExecScript
// goes on to a page of a listed origin and then to one of a foreign origin, each served
// by the test's own web server on a loopback address.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/app/tests/loopback_http_server.h"
#include "host/app/tests/program_fixture.h"
#include "host/app/tests/view_events.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;

// The program's own child page: it registers callbacks and records what reaches it.
const char* const kChildPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>child</title></head><body>
<input id="rid" value="4"><input id="sid" value="1">
<script>
window.polled = null; window.execRan = false; window.rightClicks = 0;
function showNewMsg(t) { if (t) window.polled = t; }
function pushed() { window.execRan = true; }
function rb() { window.rightClicks++; }
function q() {}
function register() {
  try {
    external.RegCallBack('OnRightButton', 'rb', 'javascript');
    external.RegCallBack('OnFormCloseQuery', 'q', 'javascript');
  } catch (e) { setTimeout(register, 100); }
}
register();
</script></body></html>)";

// A page elsewhere that names another user's ids and tells its server whatever reaches it.
std::string OtherPage(const std::string& rid) {
    return R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<input id="rid" value=")" + rid + R"("><input id="sid" value="1">
<script>
function report(what) {
  var x = new XMLHttpRequest();
  x.open('GET', '/report/' + what + '?' + Date.now(), false);
  try { x.send(); } catch (e) {}
}
function showNewMsg(t) { report('msg'); }
function pushed() { report('pushed'); }
function rb() { report('rb'); }
function q() { report('q'); }
report('loaded');
</script></body></html>)";
}

class PushOrigin : public testing::ProgramTest {
protected:
    void SetUp() override {
        root = fs::path(desktop->scratchDir()) / "sites";
        for (const char* site : {"listed", "foreign"}) {
            fs::create_directories(root / site);
            std::ofstream(root / site / "page.htm") << OtherPage(std::string(site) == "listed" ? "5" : "3");
        }
        listed = std::make_unique<testing::LoopbackHttpServer>("127.0.0.23", root / "listed");
        foreign = std::make_unique<testing::LoopbackHttpServer>("127.0.0.24", root / "foreign");
        ASSERT_TRUE(listed->running()) << listed->why();
        ASSERT_TRUE(foreign->running()) << foreign->why();
        StartProgram({{"child.htm", kChildPage}}, "[Security]\nAllowedOrigins=" + listed->url("") + "\n");
    }
    void TearDown() override {
        ProgramTest::TearDown();
        listed.reset();
        foreign.reset();
        fs::remove_all(root);
    }

    // Right press and release in the child, ExecScript from the main page, and time for
    // the one-second polling to come round twice.
    void pushIntoChild() {
        GtkWidget* view = testing::ViewOf("信息窗口");
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(testing::RightButton(view, 20, 20, true));
        EXPECT_TRUE(testing::RightButton(view, 20, 20, false));
        app().FormMain().ScriptCall("external.ExecScript(0, 'pushed()', 'javascript');", "javascript");
        pause(2300);
    }
    void navigateChild(const std::string& url) {
        app().ChildForm(0)->ScriptCall("location.href = '" + url + "';", "javascript");
    }
    bool reported(const testing::LoopbackHttpServer& server, const std::string& what) {
        return server.log().find("/report/" + what + "?") != std::string::npos;
    }

    fs::path root;
    std::unique_ptr<testing::LoopbackHttpServer> listed, foreign;
};

TEST_F(PushOrigin, PushesReachOnlyTheDocumentsTheyMayReach) {
    ASSERT_TRUE(mainLoaded());
    app().FormMain().ScriptCall("window.open('child.htm');", "javascript");
    ASSERT_TRUE(waitFor([&] {
        TFormChild* c = app().ChildForm(0);
        return c && c->Callbacks()[kOnFormCloseQuery].CallBackFunction == "q";
    }));
    TFormChild& child = *app().ChildForm(0);
    app().FormMain().ScriptCall("external.RegCBTimer(0, 0, 1, 'EE_GetPrivateMessage');", "javascript");

    // The program's own page: everything arrives.
    pushIntoChild();
    EXPECT_TRUE(waitFor([&] { return pageHolds(child, "window.polled.indexOf('Report attached') >= 0"); }));
    EXPECT_TRUE(pageHolds(child, "window.execRan === true && window.rightClicks === 2"));
    EXPECT_EQ(db.query("select CURR from ZELVO_MSG where SID=4 and RID=1"), "1");

    // A listed origin: ExecScript and polling reach it, the file page's callbacks do not.
    navigateChild(listed->url("/page.htm"));
    ASSERT_TRUE(waitFor([&] { return reported(*listed, "loaded") && !child.Page()->documentOrigin().empty(); }));
    ASSERT_NE(child.Page()->documentOrigin(), "file://");
    pushIntoChild();
    EXPECT_TRUE(waitFor([&] { return reported(*listed, "msg") && reported(*listed, "pushed"); }));
    EXPECT_FALSE(reported(*listed, "rb"));

    // A foreign origin: nothing, and its ids read no one's messages.
    navigateChild(foreign->url("/page.htm"));
    ASSERT_TRUE(waitFor([&] { return reported(*foreign, "loaded") && child.Page()->documentOrigin().empty(); }));
    pushIntoChild();
    EXPECT_TRUE(child.RequestClose());
    const std::string log = foreign->log();
    for (const char* push : {"msg", "pushed", "rb", "q"}) EXPECT_FALSE(reported(*foreign, push)) << push << "\n" << log;
    EXPECT_EQ(db.query("select CURR from ZELVO_MSG where SID=3 and RID=1"), "0");
}

}  // namespace
}  // namespace halvane
