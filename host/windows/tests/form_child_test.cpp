/*
 * Tests for the child windows the host opens when a page calls window.open: which slot they take,
 * how a subtree closes, the close question, and what reaches a child after it closes or changes
 * origin. Each test starts the app through AppFixture, opens children with windowOpen on a
 * FakePage, and reads the effects from the FakeDesktop's logs: scripts, destroyed and boxes. Work
 * the host defers, such as freeing released pages or running queued callbacks, happens only in
 * settle or loop.advance, so assertions about it come after those calls.
 */
#include <gtest/gtest.h>

#include "host/windows/tests/app_fixture.h"

namespace halvane::testing {
namespace {

using platform::ui::IDNO;
using platform::ui::IDYES;

class ChildWindows : public AppFixture {};

// Slots 0 to 2 are checked field by field, then slots 3 to 99 are filled, so 100 windows are
// accepted and the next newWindow gets null.
TEST_F(ChildWindows, WindowOpenFillsTheFirstFreeSlots) {
    start();
    for (int32_t slot = 0; slot < 3; ++slot) {
        FakePage* page = windowOpen(mainPage());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->opener, &mainPage());
        TFormChild* child = app->ChildForm(slot);
        ASSERT_NE(child, nullptr);
        const ModelWindow& m = child->Model();
        EXPECT_EQ(m.caption, "信息窗口");
        EXPECT_TRUE(m.stayOnTop);
        EXPECT_FALSE(m.taskbarButton);
        EXPECT_EQ(m.borderStyle, BorderStyle::Sizeable);
        // All three slots expect the same geometry, so children are not offset by their slot.
        EXPECT_EQ(std::tuple(m.left, m.top, m.width, m.height), std::tuple(147, 131, 730, 506));
        EXPECT_EQ(std::pair(m.browserWidth, m.browserHeight), std::pair(720, 471));
        EXPECT_TRUE(m.visible);
        // A child opened from the main page has no parent slot; one opened from a child gets that
        // child's slot (see ParentFormIdx 1 below).
        EXPECT_EQ(child->ParentFormIdx, -1);
        EXPECT_TRUE(child->WindowOpenMode);
        EXPECT_FALSE(page->styled);
        // Each page's script object answers with the slot its window took, here equal to the loop
        // counter.
        EXPECT_EQ(page->call("GetFormIdx").value, browser::Value(slot));
    }
    for (int32_t slot = 3; slot < 100; ++slot) ASSERT_NE(windowOpen(mainPage()), nullptr);
    EXPECT_EQ(mainPage().events.newWindow(), nullptr);  // table full: refused

    // 730 by 506 gives a 720 by 471 browser and 800 by 600 gives 790 by 565, so the test expects
    // the same 10 and 35 pixel margins after a resize.
    app->ChildForm(1)->FormResize(800, 600);
    EXPECT_EQ(std::pair(app->ChildForm(1)->Model().browserWidth, app->ChildForm(1)->Model().browserHeight),
              std::pair(790, 565));
}

// Builds the tree 0 -> 1 -> 2 plus a sibling 3 under the main page. Closing 0 runs the close
// callbacks c2, c1, c0 and destroys 2, 1, 0 in that same order, and leaves 3 open.
TEST_F(ChildWindows, ClosingASubtreeRunsDeepestFirst) {
    start();
    FakePage* child = windowOpen(mainPage());          // slot 0
    FakePage* grandchild = windowOpen(*child);         // slot 1
    FakePage* great = windowOpen(*grandchild);         // slot 2
    FakePage* other = windowOpen(mainPage());          // slot 3
    reg(*child, "OnFormClose", "c0");
    reg(*grandchild, "OnFormClose", "c1");
    reg(*great, "OnFormClose", "c2");
    reg(*other, "OnFormClose", "c3");
    EXPECT_EQ(app->ChildForm(2)->ParentFormIdx, 1);

    EXPECT_TRUE(app->ChildForm(0)->RequestClose());
    EXPECT_EQ(scriptTexts(), (std::vector<std::string>{"c2();", "c1();", "c0();"}));
    for (int32_t slot : {0, 1, 2}) EXPECT_EQ(app->ChildForm(slot), nullptr) << slot;
    EXPECT_NE(app->ChildForm(3), nullptr);
    EXPECT_EQ(desktop.destroyed, (std::vector<int32_t>{2, 1, 0}));
    // The closed windows' slots are free once settle has run, so the next window takes slot 0, the
    // first free one, and its page is the one recorded for that window.
    settle();  // the released pages go once the loop is back at its top
    FakePage* again = windowOpen(mainPage());
    ASSERT_NE(app->ChildForm(0), nullptr);
    EXPECT_EQ(again, desktop.pages.at(app->ChildForm(0)->Model().id));
}

// The OnFormCloseQuery callback is registered with the language "js". Answering No keeps the
// window open and the callback gets 0; answering Yes gives it 1, then OnFormClose runs and the
// slot empties.
TEST_F(ChildWindows, TheCloseQuestionAndItsCallback) {
    start();
    FakePage* page = windowOpen(mainPage());
    ASSERT_TRUE(page->call("RegCallBack", {std::string("OnFormCloseQuery"), std::string("q"), std::string("js")}).ok());
    reg(*page, "OnFormClose", "bye");
    app->ChildForm(0)->CloseQueryText = "保存了吗?";

    desktop.boxes.scriptAnswer(IDNO);
    EXPECT_FALSE(app->ChildForm(0)->RequestClose());
    ASSERT_EQ(desktop.boxes.calls().size(), 1u);
    EXPECT_EQ(desktop.boxes.calls()[0].owner.id, app->ChildForm(0)->Model().id);
    // The style must be the same value the main window's exit question uses.
    EXPECT_EQ(desktop.boxes.calls()[0].style, 0x124u);
    EXPECT_EQ(scriptTexts(), std::vector<std::string>{"q(0);"});
    EXPECT_EQ(desktop.scripts[0].language, "js");

    desktop.boxes.scriptAnswer(IDYES);
    // The && guards the call in case the first request had already removed the window.
    EXPECT_TRUE(app->ChildForm(0) && app->ChildForm(0)->RequestClose());
    EXPECT_EQ(scriptTexts(), (std::vector<std::string>{"q(0);", "q(1);", "bye();"}));
    EXPECT_EQ(app->ChildForm(0), nullptr);
}

// The grandchild has its own question and it is answered No, yet the grandchild closes with its
// owner, and its OnFormClose never runs, so no script runs at all.
TEST_F(ChildWindows, ARefusingGrandchildGoesWithItsOwnerWithoutItsCloseCall) {
    start();
    FakePage* child = windowOpen(mainPage());
    FakePage* grandchild = windowOpen(*child);
    reg(*grandchild, "OnFormClose", "never");
    app->ChildForm(1)->CloseQueryText = "stay?";
    desktop.boxes.scriptAnswer(IDNO);
    EXPECT_TRUE(app->ChildForm(0)->RequestClose());
    EXPECT_EQ(app->ChildForm(0), nullptr);
    EXPECT_EQ(app->ChildForm(1), nullptr);
    EXPECT_TRUE(desktop.scripts.empty());
}

// whileRunning plays a page script that closes its own window. Inside the call, even after settle,
// the page is not freed and its script object still answers; it is freed only by the settle after
// execScript has returned.
TEST_F(ChildWindows, APageThatClosesItsOwnWindowOutlivesItsCall) {
    start();
    FakePage* page = windowOpen(mainPage());
    bool gone = false;
    page->gone = &gone;
    page->whileRunning = [&](const std::string&) {
        // The page's script closes its window and the host pumps before the call returns.
        app->ChildForm(0)->RequestClose();
        settle();
        EXPECT_FALSE(gone);
        page->call("GetFormIdx");
    };
    // Runs the script in slot 0, the child opened above.
    app->execScript(0, "closeMe();", "javascript");
    EXPECT_EQ(app->ChildForm(0), nullptr);
    EXPECT_FALSE(gone);
    settle();
    EXPECT_TRUE(gone);
}

// The failing OnFormClose is reported once through a message box, and the window closes anyway.
TEST_F(ChildWindows, AFailingCloseCallbackStillCloses) {
    start();
    FakePage* page = windowOpen(mainPage());
    reg(*page, "OnFormClose", "broken");
    page->failingFunctions.insert("broken");
    EXPECT_TRUE(app->ChildForm(0)->RequestClose());
    EXPECT_EQ(app->ChildForm(0), nullptr);
    EXPECT_EQ(desktop.boxes.calls().size(), 1u);  // the error went to the error handler
}

TEST_F(ChildWindows, FlashingOnlyWhileMinimised) {
    start();
    windowOpen(mainPage());
    TFormChild& child = *app->ChildForm(0);
    // A normal window ignores the request to flash. Once minimised it flashes, and activating it
    // stops the flashing.
    child.SetTaskbarFlash(true);
    EXPECT_FALSE(child.Model().flashing);
    child.Model().state = WindowState::Minimized;
    child.SetTaskbarFlash(true);
    EXPECT_TRUE(child.Model().flashing);
    child.FormActivate();
    EXPECT_FALSE(child.Model().flashing);
}

// A child's navigations are intercepted only after SetDragFile(1), not after its document loads as
// the main window's are. A plain URL is then cancelled without running any script.
TEST_F(ChildWindows, InterceptionOnlyAfterSetDragFile) {
    start();
    FakePage* page = windowOpen(mainPage());
    EXPECT_FALSE(page->navigationCancelled("http://x/next.htm"));
    page->loadDocument();  // a child's document does not arm it
    EXPECT_FALSE(page->navigationCancelled("http://x/next.htm"));
    ASSERT_TRUE(page->call("SetDragFile", {int32_t{1}}).ok());
    EXPECT_TRUE(page->navigationCancelled("http://x/next.htm"));
    settle();
    EXPECT_TRUE(desktop.scripts.empty());

    reg(*page, "OnDropFiles", "drop");
    desktop.screenQueries.cursor = {3, 4};
    page->elements[{3, 4}] = "list";
    // With OnDropFiles registered, a file path becomes a call that takes the path and the id of
    // the element under the cursor at (3, 4). The backslashes are doubled for the script string
    // literal, so C:\a\b.txt arrives as "C:\\a\\b.txt".
    EXPECT_TRUE(page->navigationCancelled("C:\\a\\b.txt"));
    settle();
    EXPECT_EQ(scriptTexts(), std::vector<std::string>{"drop(\"C:\\\\a\\\\b.txt\",\"list\");"});
}

TEST_F(ChildWindows, ATimerOfAClosedChildSwitchesItselfOff) {
    start();
    windowOpen(mainPage());
    int calls = 0;
    // The timer in slot 7 belongs to child 0, interval 1. After 2000 ms it has run once; after the
    // child closes, the next 2000 ms leave the slot's InterSec at 0 and the callback is not run
    // again.
    app->Timers().SetScriptTimer(0, 7, [&](ScriptPage&) { ++calls; }, 1);
    loop.advance(2000);
    EXPECT_EQ(calls, 1);
    app->ChildForm(0)->RequestClose();
    loop.advance(2000);
    EXPECT_EQ(app->Timers().slot(7).InterSec, 0);
    EXPECT_EQ(calls, 1);
}

// A child whose page went elsewhere: the host's pushes reach only documents it may run
// script in, and callbacks only documents of the origin that registered them.
TEST_F(ChildWindows, PushesFollowTheDocumentNowShown) {
    start();
    FakePage* child = windowOpen(mainPage());
    ASSERT_NE(child, nullptr);
    reg(*child, "OnRightButton", "rb");
    reg(*child, "OnFormCloseQuery", "q");
    child->elements[{7, 8}] = "cell";
    int polls = 0;
    app->Timers().SetScriptTimer(0, 3, [&](ScriptPage&) { ++polls; }, 1);

    // One origin for the child's current document, with whether the file page's callbacks and the
    // host's pushes should reach it.
    struct Case {
        const char* origin;
        bool callbacks;  // the callbacks registered by the file page
        bool pushes;     // Script calls, ExecScript and polling
    };
    const Case cases[] = {
        {"http://127.0.0.9:8000", false, true},  // another allowed origin
        {"", false, false},                      // a document the allow-list refuses
        {"file://", true, true},                 // back on a page of the program
    };
    // Each round clears the script log and the poll count, so its expectations cover only that
    // origin. The timer slot stays at interval 1 in every case, so a refused document is skipped,
    // not unregistered.
    for (const Case& c : cases) {
        child->origin = c.origin;
        desktop.scripts.clear();
        polls = 0;
        // The right click is swallowed whether or not the callback is allowed to run.
        EXPECT_TRUE(child->events.rightButton({7, 8, true}));
        settle();
        // ExecScript from the main page, aimed at slot 0, is the push whose arrival depends on the
        // child's origin.
        ASSERT_TRUE(mainPage().call("ExecScript", {0, std::string("pushed()"), std::string("javascript")}).ok());
        loop.advance(2000);
        std::vector<std::string> want;
        if (c.callbacks) want.push_back("rb(7,8,\"cell\");");
        if (c.pushes) want.push_back("pushed()");
        EXPECT_EQ(scriptTexts(), want) << c.origin;
        EXPECT_EQ(polls > 0, c.pushes) << c.origin;
        EXPECT_EQ(app->Timers().slot(3).InterSec, 1) << c.origin;
    }

    // A later page of another origin registers its own: only that one is called.
    child->origin = "http://127.0.0.9:8000";
    // The page of the other origin registers OnFormClose itself. On close, the OnFormCloseQuery q
    // from the file page is not run and only bye is.
    reg(*child, "OnFormClose", "bye");
    desktop.scripts.clear();
    EXPECT_TRUE(app->ChildForm(0)->RequestClose());
    EXPECT_EQ(scriptTexts(), std::vector<std::string>{"bye();"});
}

}  // namespace
}  // namespace halvane::testing
