#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <filesystem>

#include "host/app/tests/program_fixture.h"
#include "host/app/tests/view_events.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;

class DemoDesktop : public testing::ProgramTest {
protected:
    void SetUp() override {
        folder = fs::path(desktop->scratchDir()) / ("demo-" + std::to_string(++runs)) / "";
        fs::create_directories(folder);
        fs::copy_file(fs::path(HALVANE_DEMO_DIR) / "config.ini", folder / "config.ini");
        fs::copy(fs::path(HALVANE_DEMO_DIR) / "web", folder / "web", fs::copy_options::recursive);
        Launch();
    }

    // The page registered its callbacks: it has window.external and its calls arrived.
    bool registered(BrowserWindow* w, size_t entry, const std::string& fn) {
        return w && w->Callbacks()[entry].CallBackFunction == fn;
    }
    // The page of window formIdx registered `fn` for `entry` through window.external. A
    // page's first call can race the engine's notice that its document committed, so the
    // host asks the page to register again while it waits.
    bool pageReachesHost(int32_t formIdx, size_t entry, const std::string& fn) {
        return waitFor([&] {
            BrowserWindow* w = app().WindowOf(formIdx);
            if (!w) return false;
            if (registered(w, entry, fn)) return true;
            try {
                w->ScriptCall("registerHost();", "javascript");
            } catch (const ScriptCallError&) {
            }
            return registered(app().WindowOf(formIdx), entry, fn);
        });
    }
};

TEST_F(DemoDesktop, TheStartPageReachesTheHost) {
    ASSERT_TRUE(pageReachesHost(-1, kOnRightButton, "onRightButton"));
    EXPECT_TRUE(registered(&app().FormMain(), kOnFormClose, "onFormClose"));
    EXPECT_TRUE(waitFor([&] { return app().FormMain().InterceptNavigation; }));
    EXPECT_TRUE(app().FormMain().Model().visible);
}

TEST_F(DemoDesktop, WindowOpenAndInterceptedLinksOpenChildWindows) {
    ASSERT_TRUE(waitFor([&] { return app().FormMain().InterceptNavigation; }));
    app().FormMain().ScriptCall("openChild();", "javascript");
    ASSERT_TRUE(pageReachesHost(0, kOnFormClose, "onClose"));
    EXPECT_EQ(app().ChildForm(0)->Model().caption, "信息窗口");

    // A link click in the armed main page becomes a window.open of its URL.
    app().FormMain().ScriptCall("document.getElementById('navChild').click();", "javascript");
    ASSERT_TRUE(pageReachesHost(1, kOnFormClose, "onClose"));

    EXPECT_TRUE(app().ChildForm(0)->RequestClose());
    EXPECT_EQ(app().ChildForm(0), nullptr);
}

TEST_F(DemoDesktop, RightClicksAreSwallowedAndReachThePage) {
    ASSERT_TRUE(pageReachesHost(-1, kOnRightButton, "onRightButton"));
    GtkWidget* view = testing::ViewOf("Marlo话务秘书");
    ASSERT_NE(view, nullptr);
    // A point over the cell that shows GetFormIdx's answer.
    int x = 700, y = 0;
    for (int candidate = 60; candidate < 300 && y == 0; candidate += 4) {
        std::string at = std::to_string(x) + "," + std::to_string(candidate);
        if (pageHolds(app().FormMain(), "document.elementFromPoint(" + at + ").id === 'formIdx'")) y = candidate;
    }
    ASSERT_NE(y, 0);
    EXPECT_TRUE(testing::RightButton(view, x, y, true));
    EXPECT_TRUE(testing::RightButton(view, x, y, false));
    // One call for the press and one for the release, each naming the element.
    const std::string reported =
        "(function(){var lines=document.getElementById('events').children,n=0;"
        "for(var i=0;i<lines.length;i++) if(lines[i].textContent.indexOf('元素: formIdx')>=0) n++;"
        "return n==2;})()";
    EXPECT_TRUE(waitFor([&] { return pageHolds(app().FormMain(), reported); }));
}

TEST_F(DemoDesktop, ScriptErrorsOfThePageReachTheHost) {
    ASSERT_TRUE(waitFor([&] { return app().FormMain().InterceptNavigation; }));
    EXPECT_THROW(app().FormMain().ScriptCall("noSuchFunction();", "javascript"), ScriptCallError);
    EXPECT_THROW(app().FormMain().ScriptCall("x = 1", "VBScript"), ScriptCallError);
}

}  // namespace
}  // namespace halvane
