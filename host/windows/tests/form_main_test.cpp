/*
 * Tests for the main window: how startup settings shape it, the start page and its script object,
 * reloading after the page's process ends, navigation interception, right clicks, auto-hide, size
 * locking, closing, the tray and the script timers. Most tests use the AppFixture's app and
 * desktop. The startup test instead builds its own FakeDesktop and HalvaneApp for each case, so no
 * state carries from one case to the next. Time moves only through loop.advance, and deferred work
 * runs in settle, so each expectation follows the call that lets the host act.
 */
#include <gtest/gtest.h>

#include "host/windows/tests/app_fixture.h"

namespace halvane::testing {
namespace {

using platform::ui::IDNO;
using platform::ui::IDYES;

// set edits the settings before the app is built, and check inspects the model window and the form
// after Start.
struct StartupCase {
    const char* name;
    std::function<void(TCONFIG&)> set;
    std::function<void(const ModelWindow&, const TFormMain&)> check;
};

class MainWindow : public AppFixture {};

TEST_F(MainWindow, StartUpSetsTheWindowFromTheSettings) {
    // Out-of-range values (border 7, state 5, position 9) keep the design defaults. Centring a 400
    // by 300 window at 312, 234 matches a 1024 by 768 area: (1024 - 400) / 2 = 312 and (768 - 300)
    // / 2 = 234.
    const StartupCase cases[] = {
        {"border 1", [](TCONFIG& c) { c.BORDERSTYLE = 1; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_EQ(m.borderStyle, BorderStyle::Dialog); }},
        {"border 3", [](TCONFIG& c) { c.BORDERSTYLE = 3; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_EQ(m.borderStyle, BorderStyle::None); }},
        {"border 7 keeps sizeable", [](TCONFIG& c) { c.BORDERSTYLE = 7; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_EQ(m.borderStyle, BorderStyle::Sizeable); }},
        {"state 1", [](TCONFIG& c) { c.WINDOWSTATE = 1; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_EQ(m.state, WindowState::Maximized); }},
        {"state 2", [](TCONFIG& c) { c.WINDOWSTATE = 2; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_EQ(m.state, WindowState::Minimized); }},
        {"state 5 keeps normal", [](TCONFIG& c) { c.WINDOWSTATE = 5; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_EQ(m.state, WindowState::Normal); }},
        {"position 0", [](TCONFIG& c) { c.POSITION = 0, c.LEFT = 10, c.TOP = 20; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_EQ(std::pair(m.left, m.top), std::pair(10, 20)); }},
        {"position 1 centres at show", [](TCONFIG& c) { c.POSITION = 1, c.WIDTH = 400, c.HEIGHT = 300; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_EQ(std::pair(m.left, m.top), std::pair(312, 234)); }},
        {"position 2", [](TCONFIG& c) { c.POSITION = 2, c.WIDTH = 300, c.LEFT = 5, c.TOP = 9; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_EQ(std::pair(m.left, m.top), std::pair(624, 0)); }},
        {"position 9 keeps the design place", [](TCONFIG& c) { c.POSITION = 9, c.LEFT = 10, c.TOP = 20; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_EQ(std::pair(m.left, m.top), std::pair(0, 0)); }},
        {"no task bar", [](TCONFIG& c) { c.SHOWINTASK = 0; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_FALSE(m.taskbarButton); }},
        {"task bar", [](TCONFIG& c) { c.SHOWINTASK = 1; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_TRUE(m.taskbarButton); }},
        {"auto-hide keeps on top", [](TCONFIG& c) { c.AUTOHIDE = 1; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_TRUE(m.stayOnTop); }},
        {"stay on top", [](TCONFIG& c) { c.STAYONTOP = 1; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_TRUE(m.stayOnTop); }},
        {"normal window", [](TCONFIG&) {},
         [](const ModelWindow& m, const TFormMain&) { EXPECT_FALSE(m.stayOnTop); }},
        {"icons", [](TCONFIG& c) { c.MINICON = 0, c.MAXICON = 1; },
         [](const ModelWindow& m, const TFormMain&) { EXPECT_EQ(m.borderIcons, (BorderIcons{true, false, true})); }},
        {"size 0 stands", [](TCONFIG& c) { c.WIDTH = 0, c.HEIGHT = 0; },
         [](const ModelWindow& m, const TFormMain& f) {
             EXPECT_EQ(std::pair(m.width, m.height), std::pair(0, 0));
             EXPECT_EQ(std::pair(f.FixedWidth, f.FixedHeight), std::pair(0, 0));
         }},
        {"fixed size", [](TCONFIG& c) { c.WIDTH = 800, c.HEIGHT = 600; },
         [](const ModelWindow&, const TFormMain& f) {
             EXPECT_EQ(std::pair(f.FixedWidth, f.FixedHeight), std::pair(800, 600));
         }},
    };
    // SCOPED_TRACE tags each failure with the case name. The fixture's shared loop is reused, but
    // every case gets its own desktop and host.
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop fresh;
        StartupConfig settings;
        settings.DriveRoots = {{'Z', "/"}};
        // The edit has to happen before HalvaneApp is constructed, because the host receives the
        // settings at construction.
        c.set(settings.AppConfig);
        HalvaneApp host(loop, fresh, "/opt/h/", settings);
        host.Start();
        c.check(host.FormMain().Model(), host.FormMain());
        EXPECT_TRUE(host.FormMain().Model().visible);
    }
}

TEST_F(MainWindow, StartPageLoadsStyledAndGetsItsScriptObject) {
    config.AppConfig.PATH = ".\\web\\";
    config.AppConfig.PAGE = "index.htm";
    start();
    EXPECT_EQ(desktop.title, "Marlo话务秘书");
    EXPECT_EQ(main().Model().caption, "Marlo话务秘书");
    EXPECT_EQ(mainPage().navigations, std::vector<std::string>{"file:///opt/h/web/index.htm"});
    EXPECT_TRUE(mainPage().styled);
    // The main window's index is -1, and the lookup of the name ignores case, since "getformidx"
    // below gets the same answer.
    EXPECT_EQ(mainPage().call("GetFormIdx").value, browser::Value(int32_t{-1}));
    auto first = mainPage().external;
    // Every loadDocument asks the host's factory again, so each document gets its own script
    // object rather than the previous one.
    mainPage().loadDocument();  // a reload gets a new object
    EXPECT_NE(mainPage().external, first);
    EXPECT_EQ(mainPage().call("getformidx").value, browser::Value(int32_t{-1}));
}

// After the process ends, the host reloads once. The navigation of that reload passes one time
// only, and later ones are intercepted again. A second end before any new document does not
// reload, but after loadDocument a new end reloads again.
TEST_F(MainWindow, APageWhoseProcessEndedLoadsAgainOncePerLoad) {
    start();
    FakePage& page = mainPage();
    const std::string url = "file:///opt/h/web/index.htm";
    page.events.processEnded("it crashed");
    settle();
    EXPECT_EQ(page.reloads, 1);
    EXPECT_FALSE(page.navigationCancelled(url, NavigationKind::Other)) << "its load again is no page navigation";
    EXPECT_TRUE(page.navigationCancelled(url, NavigationKind::Other)) << "the next one is intercepted again";
    // Ending again before that load is done: no loading over and over.
    page.events.processEnded("it crashed");
    settle();
    EXPECT_EQ(page.reloads, 1);
    page.loadDocument();
    page.events.processEnded("it ran out of memory");
    settle();
    EXPECT_EQ(page.reloads, 2);
}

TEST_F(MainWindow, InterceptionTurnsNavigationsIntoCalls) {
    start();
    FakePage& page = mainPage();
    // Interception starts off and only a completed document switches it on. A navigation of kind
    // Reload still passes.
    main().InterceptNavigation = false;
    EXPECT_FALSE(page.navigationCancelled("http://x/next.htm"));
    page.loadDocument();  // DocumentComplete arms it
    EXPECT_TRUE(main().InterceptNavigation);
    EXPECT_FALSE(page.navigationCancelled("http://x/start.htm", NavigationKind::Reload));

    // Empty, about:blank and javascript: targets are cancelled without any call.
    for (const char* ignored : {"", "about:blank", "javascript:void(0);"}) EXPECT_TRUE(page.navigationCancelled(ignored));
    EXPECT_TRUE(page.navigationCancelled("http://x/a\\b\"c.htm"));
    settle();
    EXPECT_EQ(scriptTexts(), std::vector<std::string>{"window.open(\"http://x/a\\\\b\\\"c.htm\");"});
    EXPECT_EQ(desktop.scripts[0].language, "javascript");

    // window.open failing: still cancelled, nothing reported.
    page.failingFunctions.insert("window.open");
    // The failing window.open is expected to produce no message box.
    EXPECT_TRUE(page.navigationCancelled("http://x/other.htm"));
    settle();
    EXPECT_TRUE(desktop.boxes.calls().empty());

    reg(page, "OnDropFiles", "dropped");
    desktop.screenQueries.cursor = {40, 50};
    page.elements[{40, 50}] = "dropZone";
    desktop.scripts.clear();
    EXPECT_TRUE(page.navigationCancelled("file:///home/u/a%22b.txt"));
    settle();
    EXPECT_EQ(scriptTexts(), std::vector<std::string>{"dropped(\"Z:\\\\home\\\\u\\\\a\\\"b.txt\",\"dropZone\");"});

    // Point (1, 1) has no element, so the drop callback is not called.
    desktop.screenQueries.cursor = {1, 1};  // over no element: no call, still cancelled
    desktop.scripts.clear();
    EXPECT_TRUE(page.navigationCancelled("http://x/y.htm"));
    settle();
    EXPECT_TRUE(desktop.scripts.empty());

    // SetDragFile(0) switches interception off, so the same URL is no longer cancelled.
    ASSERT_TRUE(page.call("SetDragFile", {int32_t{0}}).ok());
    EXPECT_FALSE(page.navigationCancelled("http://x/y.htm"));
}

// Every right click returns true, so the page never sees it. The callback runs in the language it
// was registered with. Of the three clicks here, two produce calls.
TEST_F(MainWindow, RightClicksAreSwallowedAndReportedToTheirWindow) {
    start();
    FakePage& page = mainPage();
    EXPECT_TRUE(page.events.rightButton({100, 200, true}));  // nothing registered: no call
    settle();
    EXPECT_TRUE(desktop.scripts.empty());

    reg(page, "OnRightButton", "rb", "JScript");
    page.elements[{100, 200}] = "grid";
    EXPECT_TRUE(page.events.rightButton({100, 200, true}));
    EXPECT_TRUE(page.events.rightButton({100, 200, false}));
    EXPECT_TRUE(page.events.rightButton({5, 5, true}));  // no element there
    settle();
    ASSERT_EQ(desktop.scripts.size(), 2u);
    EXPECT_EQ(desktop.scripts[0].text, "rb(100,200,\"grid\");");
    EXPECT_EQ(desktop.scripts[0].language, "JScript");

    FakePage* child = windowOpen(page);
    ASSERT_NE(child, nullptr);
    // The name is registered in lower case and still works. The call runs in the child's own
    // window with the child's language.
    reg(*child, "onrightbutton", "crb", "javascript");
    child->elements[{7, 8}] = "cell";
    desktop.scripts.clear();
    EXPECT_TRUE(child->events.rightButton({7, 8, true}));
    settle();
    ASSERT_EQ(desktop.scripts.size(), 1u);
    EXPECT_EQ(desktop.scripts[0].text, "crb(7,8,\"cell\");");
    EXPECT_EQ(desktop.scripts[0].window, app->ChildForm(0)->Model().id);
    EXPECT_EQ(desktop.scripts[0].language, "javascript");
}

// The window is 400 by 300 at x 100 to 500 with top 0. Each 100 ms step compares the cursor with
// the window, and bounds count as inside.
TEST_F(MainWindow, AutoHideFollowsTheCursor) {
    config.AppConfig.AUTOHIDE = 1;
    config.AppConfig.POSITION = 0;
    config.AppConfig.LEFT = 100;
    config.AppConfig.WIDTH = 400;
    config.AppConfig.HEIGHT = 300;
    start();
    ModelWindow& m = main().Model();
    auto& cursor = desktop.screenQueries.cursor;

    cursor = {300, 100};  // inside: stays down
    loop.advance(100);
    EXPECT_EQ(m.top, 0);
    cursor = {600, 100};
    loop.advance(100);
    // Hiding leaves a 5-pixel strip showing: top = 5 - 300 = -295.
    EXPECT_EQ(m.top, 5 - 300);
    // While hidden, the strip covers y 0 to 4, so (500, 4) is on its corner and reveals the
    // window.
    cursor = {500, 4};  // right edge of the strip, bounds included
    loop.advance(100);
    EXPECT_EQ(m.top, 0);

    cursor = {900, 700};
    loop.advance(100);
    EXPECT_EQ(m.top, -295);
    // A restore from the tray pins the window down. 300 ms with the cursor outside does not hide
    // it, and the hold is released only when the cursor first comes inside, at (100, 300) on the
    // window's corner.
    app->RestoreApplication();  // from the tray: held down until the cursor came in once
    EXPECT_TRUE(main().HoldRevealed);
    EXPECT_EQ(m.top, 0);
    loop.advance(300);
    EXPECT_EQ(m.top, 0);
    cursor = {100, 300};
    loop.advance(100);
    EXPECT_FALSE(main().HoldRevealed);
    cursor = {99, 300};
    loop.advance(100);
    EXPECT_EQ(m.top, -295);

    // Only a window at top 0 that is not maximised hides.
    m.top = 10;  // placed lower: never hides
    loop.advance(300);
    EXPECT_EQ(m.top, 10);
    m.top = 0;
    m.state = WindowState::Maximized;
    loop.advance(300);
    EXPECT_EQ(m.top, 0);
}

TEST_F(MainWindow, ASizeLockedWindowSnapsBack) {
    config.AppConfig.WIDTH = 800;
    config.AppConfig.HEIGHT = 600;
    start();
    // While the window is sizeable, a resize stands. After Sizeable is set to false, the same
    // resize snaps back to the configured 800 by 600.
    main().FormResize(900, 650);
    EXPECT_EQ(main().Model().width, 900);
    main().Sizeable = false;
    main().FormResize(900, 650);
    EXPECT_EQ(std::pair(main().Model().width, main().Model().height), std::pair(800, 600));
}

// Answering No leaves the app running with no scripts run. Answering Yes runs the main window's
// OnFormClose first, then the children's in slot order, closes the children and asks the loop to
// quit.
TEST_F(MainWindow, ClosingAsksThenClosesChildrenInSlotOrderAndQuits) {
    start();
    reg(mainPage(), "OnFormClose", "bye");
    FakePage* a = windowOpen(mainPage());
    FakePage* b = windowOpen(mainPage());
    reg(*a, "OnFormClose", "byeA");
    reg(*b, "OnFormClose", "byeB");

    desktop.boxes.scriptAnswer(IDNO);
    main().RequestClose();
    ASSERT_EQ(desktop.boxes.calls().size(), 1u);
    EXPECT_EQ(desktop.boxes.calls()[0].text, "您真的要退出系统吗?");
    EXPECT_EQ(desktop.boxes.calls()[0].caption, "");
    EXPECT_EQ(desktop.boxes.calls()[0].style, 0x124u);
    EXPECT_FALSE(app->Quitting());
    EXPECT_TRUE(desktop.scripts.empty());

    // The prefix "bye(" fails only "bye();". Plain "bye" would also fail "byeA();" and "byeB();".
    mainPage().failingFunctions.insert("bye(");  // a failing page does not stop the exit
    desktop.boxes.scriptAnswer(IDYES);
    main().RequestClose();
    EXPECT_EQ(scriptTexts(), (std::vector<std::string>{"bye();", "byeA();", "byeB();"}));
    // There are three boxes: the first question answered No, the second answered Yes, and the
    // error, which is captioned with the application title.
    EXPECT_EQ(desktop.boxes.calls().size(), 3u);  // the question and the error report
    EXPECT_EQ(desktop.boxes.calls()[2].caption, "Marlo话务秘书");
    EXPECT_EQ(app->ChildForm(0), nullptr);
    EXPECT_EQ(app->ChildForm(1), nullptr);
    EXPECT_TRUE(app->Quitting());
    EXPECT_TRUE(loop.quitRequested());
}

TEST_F(MainWindow, MinimiseOnCloseHidesToTheTrayUntilExitIsChosen) {
    start();
    // With MinOnClose set, closing hides the window without asking. The tray icon is shown even
    // though the settings switch it off, and a double click brings the window back and removes the
    // icon.
    main().MinOnClose = true;
    main().RequestClose();
    EXPECT_TRUE(desktop.boxes.calls().empty());
    EXPECT_FALSE(main().Model().visible);
    EXPECT_TRUE(desktop.tray.shown());  // a way back even with the icon switched off
    app->TrayDoubleClick();
    EXPECT_TRUE(main().Model().visible);
    EXPECT_FALSE(desktop.tray.shown());

    desktop.boxes.scriptAnswer(IDNO);
    // Choosing Exit from the menu asks the question, and after that a close request also asks
    // instead of hiding.
    app->MenuExit();
    EXPECT_EQ(desktop.boxes.calls().size(), 1u);
    main().RequestClose();  // asks from now on
    EXPECT_EQ(desktop.boxes.calls().size(), 2u);
    EXPECT_FALSE(app->Quitting());
}

TEST_F(MainWindow, TrayClicksCallThePageOnlyWhileFlashing) {
    start();
    // The click calls the page only while the tray icon is animating, and only when FormIdx names
    // an open window. The call's arguments come from the entry: nType 2 first, and sParam4 "x"
    // after four zeros.
    TCALLBACK& entry = main().Callbacks()[kOnTrayIconClick];
    reg(mainPage(), "OnTrayIconClick", "tc", "javascript");
    entry.FormIdx = -1;
    entry.nType = 2;
    entry.sParam4 = "x";
    app->TrayLeftDown();
    EXPECT_TRUE(desktop.scripts.empty());
    app->Tray().animating = true;
    app->TrayLeftDown();
    EXPECT_EQ(scriptTexts(), std::vector<std::string>{"tc(2,0,0,0,0,\"x\",\"\",\"\");"});
    entry.FormIdx = 42;  // no such window
    app->TrayLeftDown();
    EXPECT_EQ(desktop.scripts.size(), 1u);

    app->MenuMin();
    EXPECT_FALSE(main().Model().visible);
    app->MenuMax();
    EXPECT_TRUE(main().Model().visible);
}

TEST_F(MainWindow, ScriptTimersTickEverySecond) {
    start();
    int calls = 0;
    // Index -1 ties the timer to the main window, so the callback receives the main page.
    app->Timers().SetScriptTimer(-1, 0, [&](ScriptPage& page) {
        ++calls;
        EXPECT_EQ(&page, static_cast<ScriptPage*>(&mainPage()));
    }, 2);
    loop.advance(999);
    EXPECT_EQ(calls, 0);
    loop.advance(2001);  // ticks 1..3: first call on tick 3
    EXPECT_EQ(calls, 1);
    // A callback that throws must not escape loop.advance; the host reports it through a message
    // box.
    app->Timers().SetScriptTimer(-1, 1, [](ScriptPage&) { throw ScriptCallError("polling failed"); }, 1);
    loop.advance(2000);
    EXPECT_FALSE(desktop.boxes.calls().empty());  // reaches the error handler
}

}  // namespace
}  // namespace halvane::testing
