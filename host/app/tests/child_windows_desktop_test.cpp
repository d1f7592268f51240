// Child windows through the real engine: a window.open child is a plain browser window,
// and a modal child blocks only the windows that were there when it was shown.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "host/app/tests/program_fixture.h"
#include "host/app/tests/view_events.h"
#include "platform/testdesktop/real_click.h"

namespace halvane {
namespace {

// Counts the clicks that reach it.
const char* const kClickPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0"><div id="pad" style="width:100%;height:400px"></div>
<script>window.clicks = 0; document.addEventListener('mousedown', function () { window.clicks++; });</script>
</body></html>)";

const char* const kLongPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body><div style="height:3000px">long</div></body></html>)";

class ChildWindowsOnTheDesktop : public testing::ProgramTest {
protected:
    // The middle of the view of the visible window titled `caption`, on the screen.
    static bool middleOf(const std::string& caption, int& x, int& y) {
        GtkWidget* view = testing::ViewOf(caption);
        if (!view || !gtk_widget_get_window(view)) return false;
        GtkAllocation a;
        gtk_widget_get_allocation(view, &a);
        gdk_window_get_origin(gtk_widget_get_window(view), &x, &y);
        if (gtk_widget_get_has_window(view)) a.x = a.y = 0;
        x += a.x + a.width / 2;
        y += a.y + a.height / 2;
        return true;
    }
    // The visible toast (a pop-up window of its own).
    static GtkWidget* toastWindow() {
        GList* toplevels = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* t = toplevels; t && !found; t = t->next) {
            GtkWidget* w = GTK_WIDGET(t->data);
            if (gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_POPUP && gtk_widget_get_visible(w) &&
                gtk_window_get_type_hint(GTK_WINDOW(w)) == GDK_WINDOW_TYPE_HINT_NOTIFICATION)
                found = w;
        }
        g_list_free(toplevels);
        return found;
    }
    bool clicked(BrowserWindow& w, int n) { return pageHolds(w, "window.clicks === " + std::to_string(n)); }
    // Runs `task` from the loop once `ready` holds (checked every 20 ms), wherever the
    // loop is running then: inside a page call's modal wait too.
    void whenTrue(std::function<bool()> ready, std::function<void()> task) {
        pending = {std::move(ready), std::move(task)};
        pendingSource = g_timeout_add(20, [](gpointer self) -> gboolean {
            auto* t = static_cast<ChildWindowsOnTheDesktop*>(self);
            if (!t->pending.ready()) return G_SOURCE_CONTINUE;
            t->pendingSource = 0;
            t->pending.task();
            return G_SOURCE_REMOVE;
        }, this);
    }
    void TearDown() override {
        if (pendingSource) g_source_remove(pendingSource);
        ProgramTest::TearDown();
    }

    struct {
        std::function<bool()> ready;
        std::function<void()> task;
    } pending;
    guint pendingSource = 0;
};

TEST_F(ChildWindowsOnTheDesktop, AChildOfTheMainPageScrollsItsLongPageHoweverItWasOpened) {
    StartProgram({{"long.htm", kLongPage}});
    ASSERT_TRUE(mainLoaded());
    // The main page lets its links open windows of their own.
    app().FormMain().ScriptCall("external.SetDragFile(0);", "javascript");
    const struct {
        const char* how;
        const char* script;
    } opened[] = {
        {"window.open", "window.open('long.htm');"},
        {"a link with a target (no opener)", "var a = document.createElement('a'); a.href = 'long.htm';"
                                             " a.target = '_blank'; document.body.appendChild(a); a.click();"},
        {"window.open with noopener", "window.open('long.htm', '_blank', 'noopener');"},
    };
    for (const auto& o : opened) {
        SCOPED_TRACE(o.how);
        app().FormMain().ScriptCall(o.script, "javascript");
        ASSERT_TRUE(waitFor([&] {
            TFormChild* c = app().ChildForm(0);
            return c && pageHolds(*c, "document.body && document.body.textContent === 'long'");
        }));
        TFormChild& child = *app().ChildForm(0);
        // The browser's own styling, while the main page keeps its own.
        EXPECT_TRUE(pageHolds(child, "getComputedStyle(document.documentElement).overflow === 'visible'"));
        EXPECT_TRUE(pageHolds(child, "getComputedStyle(document.body).marginTop === '8px'"));
        EXPECT_TRUE(pageHolds(app().FormMain(), "getComputedStyle(document.documentElement).overflow === 'hidden'"));
        // The wheel, as the user turns it, scrolls the page.
        int x = 0, y = 0;
        ASSERT_TRUE(waitFor([&] { return middleOf("信息窗口", x, y); }));
        EXPECT_TRUE(waitFor([&] {
            platform::testing::ClickAt(x, y, 5, 2);
            pause(50);
            return pageHolds(child, "window.scrollY > 0");
        }, 5000));
        ASSERT_TRUE(child.RequestClose());
        ASSERT_TRUE(waitFor([&] { return app().ChildForm(0) == nullptr && !testing::ViewOf("信息窗口"); }));
    }
}

TEST_F(ChildWindowsOnTheDesktop, AModalChildBlocksOnlyTheWindowsThatWereThere) {
    StartProgram({{"click.htm", kClickPage}});
    ASSERT_TRUE(mainLoaded());
    app().FormMain().ScriptCall("document.addEventListener('mousedown', function () { window.clicks++; });"
                                "window.clicks = 0; window.modalDone = false;",
                                "javascript");
    // The main page's call waits in a modal child (placed beside the main window), so the
    // test goes on inside that wait.
    bool stepsDone = false;
    whenTrue(
        [&] {
            TFormChild* c = app().ChildForm(0);
            return c && c->Model().visible && clicked(*c, 0);
        },
        [&] {
            TFormChild& modal = *app().ChildForm(0);
            // From the modal child's page: a window of its own (below the main window) and a toast.
            modal.ScriptCall("external.NewChildForm('free', '自由', 'click.htm', 560, 800, 300, 180,"
                             " 0, 0, 0, 0, 0, 0, 0, 0);"
                             "external.ShowBalloonHint('新消息', '王芳', '会议改到十点', 0, 0, 0);",
                             "javascript");
            ASSERT_TRUE(waitFor([&] {
                TFormChild* c = app().ChildForm(1);
                return c && clicked(*c, 0);
            }));
            TFormChild& free = *app().ChildForm(1);

            int x = 0, y = 0;
            ASSERT_TRUE(middleOf("自由", x, y));
            platform::testing::ClickAt(x, y);
            EXPECT_TRUE(waitFor([&] { return clicked(free, 1); }, 5000)) << "a window opened from the modal child";
            ASSERT_TRUE(middleOf("模态", x, y));
            platform::testing::ClickAt(x, y);
            EXPECT_TRUE(waitFor([&] { return clicked(modal, 1); }, 5000)) << "the modal child itself";

            ASSERT_EQ(app().Notifications().liveCount(), 1u);
            pause(600);  // slid in
            GtkWidget* toast = toastWindow();
            ASSERT_NE(toast, nullptr);
            platform::testing::ClickWidget(toast);
            EXPECT_TRUE(waitFor([&] { return app().Notifications().liveCount() == 0; }, 5000)) << "the toast";

            // The main window was there before the modal child: its click goes nowhere.
            ASSERT_TRUE(middleOf("Marlo话务秘书", x, y));
            platform::testing::ClickAt(x, y);
            pause(300);
            modal.ScriptCall("external.CloseChildForm();", "javascript");
            stepsDone = true;
        });
    app().FormMain().ScriptCall(
        "setTimeout(function () { external.NewChildForm('modal', '模态', 'click.htm', 900, 40, 300, 200,"
        " 0, 1, 0, 0, 0, 0, 0, 0); window.modalDone = true; }, 0);",
        "javascript");
    ASSERT_TRUE(waitFor([&] { return stepsDone && pageHolds(app().FormMain(), "window.modalDone === true"); }, 60000));
    pause(300);
    EXPECT_TRUE(clicked(app().FormMain(), 0));
    // Free again once the modal child has gone.
    int x = 0, y = 0;
    ASSERT_TRUE(middleOf("Marlo话务秘书", x, y));
    platform::testing::ClickAt(x, y);
    EXPECT_TRUE(waitFor([&] { return clicked(app().FormMain(), 1); }, 5000));
}

}  // namespace
}  // namespace halvane
