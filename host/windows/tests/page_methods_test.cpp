// The window, menu, tray and shell members as pages call them: which window each acts on,
// what changes there, and what the page gets back.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "host/textutil/text_utils.h"
#include "host/windows/tests/app_fixture.h"

namespace halvane::testing {
namespace {

using browser::Value;
using platform::ui::IDYES;

// Starts the host once per test with its start path set to a web subfolder, so relative page
// addresses resolve beneath it; each test then drives members through FakePage::call and reads the
// window models, the fake desktop and the scripts it ran.
class PageMethods : public AppFixture {
protected:
    // NewChildForm with the page's fifteen arguments (the small codes as one list).
    browser::Outcome newChild(FakePage& page, const std::string& id, const std::string& url, int32_t formMode,
                              std::vector<int32_t> codes = {0, 0, 0, 1, 1, 0, 0}) {
        // The first code goes ahead of formMode and the other six follow it, so nine fixed values
        // and six codes make fifteen arguments; with id "c1" the caption is "Cap c1" and the
        // requested frame is 10, 20, 400 by 300.
        std::vector<Value> args{id, std::string("Cap ") + id, url, 10, 20, 400, 300, codes[0], formMode};
        // Starts at 1 because codes[0] has already been placed ahead of formMode.
        for (size_t i = 1; i < codes.size(); ++i) args.push_back(codes[i]);
        return page.call("NewChildForm", args);
    }
    void SetUp() override {
        // Set before start() so the started host reads it; the children's relative urls then land
        // under web/, as the navigation checks show.
        config.AppConfig.PATH = ".\\web\\";
        start();
    }
};

TEST_F(PageMethods, NewChildFormOpensChildrenOwnedByTheCaller) {
    // ScreenCenter 0, FormStyle 1, BorderStyle 1, MinimizeIcon 1, MaximizeIcon 0, ShowInTask 1, WindowState 0
    EXPECT_EQ(newChild(mainPage(), "c1", "child.htm", 0, {0, 1, 1, 1, 0, 1, 0}).value, Value(browser::Null{}));
    // Form mode 0 opens a non-modal child and answers null at once, so the window is already in
    // slot 0 when the call returns.
    TFormChild* first = app->ChildForm(0);
    ASSERT_NE(first, nullptr);
    const ModelWindow& m = first->Model();
    EXPECT_EQ(first->IDString, "c1");
    // -1 marks a child opened from the main page, unlike the child opened later from this one.
    EXPECT_EQ(first->ParentFormIdx, -1);
    EXPECT_FALSE(first->WindowOpenMode);
    EXPECT_EQ(m.caption, "Cap c1");
    EXPECT_EQ(std::tuple(m.left, m.top, m.width, m.height), std::tuple(10, 20, 400, 300));
    EXPECT_TRUE(m.stayOnTop);
    EXPECT_EQ(m.borderStyle, BorderStyle::Dialog);
    EXPECT_EQ(m.borderIcons, (BorderIcons{true, true, false}));
    EXPECT_TRUE(m.taskbarButton);
    EXPECT_TRUE(m.visible);
    EXPECT_FALSE(m.modal);
    EXPECT_EQ(childPage(0).navigations, std::vector<std::string>{"file:///opt/h/web/child.htm"});
    EXPECT_TRUE(childPage(0).styled);  // styled like the main page, unlike window-open children

    // The same IDString again opens nothing.
    EXPECT_EQ(newChild(mainPage(), "c1", "other.htm", 0).value, Value(browser::Null{}));
    // Slot 1 stays empty: a repeated IDString does not open a second window.
    EXPECT_EQ(app->ChildForm(1), nullptr);

    // A child's own child: centred, no border (code 2 here), maximised; it goes with its owner.
    childPage(0).loadDocument();
    newChild(childPage(0), "c2", "sub/x.htm", 0, {1, 2, 2, 0, 0, 0, 1});
    TFormChild* second = app->ChildForm(1);
    ASSERT_NE(second, nullptr);
    // 0 is the slot of the calling child, which makes that child the owner.
    EXPECT_EQ(second->ParentFormIdx, 0);
    // 312 and 234 are the left and top that centre a 400 by 300 frame in a 1024 by 768 area, (1024
    // - 400) / 2 and (768 - 300) / 2; the requested 10, 20 are not used.
    EXPECT_EQ(std::pair(second->Model().left, second->Model().top), std::pair(312, 234));
    EXPECT_EQ(second->Model().borderStyle, BorderStyle::None);
    EXPECT_EQ(second->Model().state, WindowState::Maximized);
    EXPECT_EQ(childPage(1).navigations, std::vector<std::string>{"file:///opt/h/web/sub/x.htm"});
    // Closing the owner takes its child with it; settle() lets the queued closes finish before
    // both slots are checked.
    EXPECT_TRUE(childPage(0).call("CloseChildForm").ok());
    settle();
    EXPECT_EQ(app->ChildForm(0), nullptr);
    EXPECT_EQ(app->ChildForm(1), nullptr);
}

// Both modes open a modal child and the call does not return until that child has closed; only
// mode 1 hands back the value the child set with SetFormResult.
TEST_F(PageMethods, AModalChildReturnsItsResultOnlyInFormModeOne) {
    for (int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        // Posted before the call because the call waits on the modal child; this task runs during
        // that wait and closes the child from its own page.
        loop.post([this] {
            FakePage& child = childPage(0);
            EXPECT_TRUE(app->ChildForm(0)->Model().modal);
            child.loadDocument();
            ASSERT_TRUE(child.call("SetFormResult", {int32_t{42}}).ok());
            ASSERT_TRUE(child.call("CloseChildForm").ok());
        });
        browser::Outcome r = newChild(mainPage(), "modal", "m.htm", mode);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value, mode == 1 ? Value(int32_t{42}) : Value(browser::Null{}));
        EXPECT_EQ(app->ChildForm(0), nullptr);
        // Lets the closed child's remaining work finish so the next mode starts from an empty slot
        // 0.
        settle();
    }
}

TEST_F(PageMethods, AModalChildOutlastsHidingInTheTray) {
    bool hiddenAndBack = false;
    // Runs during the modal wait; the check is posted once more so it runs in a later turn of the
    // loop, after HideApplication.
    loop.post([&] {
        childPage(0).loadDocument();
        app->HideApplication();
        loop.post([&] {
            // Still waiting while hidden; the child comes back with the program.
            TFormChild* child = app->ChildForm(0);
            ASSERT_NE(child, nullptr);
            EXPECT_FALSE(child->Model().visible);
            app->RestoreApplication();
            // Kept in a flag because this task runs inside the waiting call; it is checked only
            // after the call has returned.
            hiddenAndBack = child->Model().visible;
            ASSERT_TRUE(childPage(0).call("SetFormResult", {int32_t{7}}).ok());
            ASSERT_TRUE(childPage(0).call("CloseChildForm").ok());
        });
    });
    // Returns only after the task above has set result 7 and closed the child, so hiding the
    // program did not end the wait.
    browser::Outcome r = newChild(mainPage(), "modal", "m.htm", 1);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(hiddenAndBack);
    EXPECT_EQ(r.value, Value(int32_t{7}));
    EXPECT_EQ(app->ChildForm(0), nullptr);
}

TEST_F(PageMethods, AModalChildWhoseCallerClosesAnswersNull) {
    newChild(mainPage(), "owner", "o.htm", 0);
    childPage(0).loadDocument();
    // Queued so it runs while the next call waits: the owner of the modal child closes mid-wait.
    loop.post([this] { app->ChildForm(0)->RequestClose(); });
    browser::Outcome r = newChild(childPage(0), "modal", "m.htm", 1);
    ASSERT_TRUE(r.ok());
    // The call still succeeds but answers null instead of a result; after settle() neither the
    // owner nor the modal child remains.
    EXPECT_EQ(r.value, Value(browser::Null{}));
    settle();
    EXPECT_EQ(app->ChildForm(0), nullptr);
    EXPECT_EQ(app->ChildForm(1), nullptr);
}

TEST_F(PageMethods, WindowSettingsGoToTheCallingWindow) {
    newChild(mainPage(), "c", "c.htm", 0);
    FakePage& child = childPage(0);
    child.loadDocument();
    TFormChild& form = *app->ChildForm(0);

    // Left and top of 0 leave this child at 10, 20 while width and height take 300 by 200.
    ASSERT_TRUE(child.call("SetFormPosition", {0, 0, 300, 200}).ok());
    EXPECT_EQ(std::tuple(form.Model().left, form.Model().top, form.Model().width, form.Model().height),
              std::tuple(10, 20, 300, 200));
    ASSERT_TRUE(child.call("SetFormCloseQueryText", {std::string("Leave?")}).ok());
    EXPECT_EQ(form.CloseQueryText, "Leave?");
    // The child is minimised first; FlashWindow then sets its flashing flag.
    form.Model().state = WindowState::Minimized;
    ASSERT_TRUE(child.call("FlashWindow").ok());
    EXPECT_TRUE(form.Model().flashing);

    // The main window: no close question, no flashing, no result; its size lock snaps back.
    ASSERT_TRUE(mainPage().call("SetFormCloseQueryText", {std::string("x")}).ok());
    ASSERT_TRUE(mainPage().call("FlashWindow").ok());
    ASSERT_TRUE(mainPage().call("SetFormResult", {int32_t{1}}).ok());
    EXPECT_FALSE(main().Model().flashing);
    // The last argument 0 turns Sizeable off, as the next test shows, so the position call keeps
    // left and top 5, 6 but the size snaps to FixedWidth and FixedHeight instead of 300 by 200.
    ASSERT_TRUE(mainPage().call("SetApplication", {std::string("Office"), 1, 1, 0}).ok());
    ASSERT_TRUE(mainPage().call("SetFormPosition", {5, 6, 300, 200}).ok());
    EXPECT_EQ(std::tuple(main().Model().left, main().Model().top, main().Model().width, main().Model().height),
              std::tuple(5, 6, main().FixedWidth, main().FixedHeight));
}

TEST_F(PageMethods, SetApplicationActsOnlyOnce) {
    // The second call, with every value changed, succeeds but is ignored: title, caption, tray
    // hint, MinOnClose and Sizeable all keep what the first call set.
    ASSERT_TRUE(mainPage().call("SetApplication", {std::string("Office"), 1, 1, 0}).ok());
    ASSERT_TRUE(mainPage().call("SetApplication", {std::string("Again"), 0, 0, 1}).ok());
    EXPECT_EQ(desktop.title, "Office");
    EXPECT_EQ(main().Model().caption, "Office");
    EXPECT_TRUE(desktop.tray.visible);
    EXPECT_EQ(desktop.tray.hint, "Office");
    EXPECT_TRUE(main().MinOnClose);
    EXPECT_FALSE(main().Sizeable);
}

TEST_F(PageMethods, MessageBoxesBelongToTheCallingWindow) {
    newChild(mainPage(), "c", "c.htm", 0);
    childPage(0).loadDocument();
    desktop.boxes.scriptAnswer(IDYES);
    // Arguments are text, caption, style 4 and two codes; the answer comes from the scripted
    // desktop, and the box is owned by the child that called.
    browser::Outcome r = childPage(0).call("ShowMessageBox", {std::string("Save?"), std::string("Office"), 4, 2, 1});
    EXPECT_EQ(r.value, Value(int32_t{IDYES}));
    ASSERT_EQ(desktop.boxes.calls().size(), 1u);
    EXPECT_EQ(desktop.boxes.calls()[0].owner.id, app->ChildForm(0)->Model().id);
    // The codes 2 and 1 add 0x20 and 0x100 to the base style 4.
    EXPECT_EQ(desktop.boxes.calls()[0].style, 4u + 0x20 + 0x100);
    // A style the desktop lacks shows nothing and answers 0.
    EXPECT_EQ(mainPage().call("ShowMessageBox", {std::string("x"), std::string(""), 9, 0, 0}).value, Value(int32_t{0}));
    EXPECT_EQ(desktop.boxes.calls().size(), 1u);
}

TEST_F(PageMethods, PopupMenusRunTheChosenItemAfterTheCall) {
    // Count is 3 while Enabled lists only two values; OnClick splits on commas outside
    // parentheses, so item 0's script stays whole as f(1,2).
    auto menu = std::make_shared<FakePageObject>(std::map<std::string, Value>{
        {"Count", 3}, {"ScriptType", std::string("javascript")}, {"Caption", std::string("A,,C")},
        {"OnClick", std::string("f(1,2),g(),h()")}, {"Enabled", std::string("1,0")},
        {"Visible", std::string("1,1,1")}, {"ParentIdx", std::string("-1,0,-1")},
        {"Checked", std::string("1,1,1")}, {"RadioItem", std::string("1,1,1")}});
    // The fake menu reports item 0 as the user's choice.
    desktop.menus.choice = 0;
    ASSERT_TRUE(mainPage().call("ShowPopupMenu", {100, 200, browser::PageObjectPtr(menu)}).ok());
    ASSERT_EQ(desktop.menus.shown.size(), 1u);
    EXPECT_EQ(desktop.menus.points[0].x, 100);
    // The shown menu has two entries at its top for three items; only the middle item has a
    // ParentIdx other than -1.
    EXPECT_EQ(desktop.menus.shown[0].Items.size(), 2u);
    EXPECT_TRUE(scriptTexts().empty());  // not before the call has returned
    // The chosen item's script runs from the loop after ShowPopupMenu has returned, in the menu's
    // ScriptType.
    settle();
    EXPECT_EQ(scriptTexts(), std::vector<std::string>{"f(1,2)"});
    EXPECT_EQ(desktop.scripts.back().language, "javascript");

    // A member the page never set fails the call; nothing is shown.
    menu->values.erase("RadioItem");
    // The same menu without RadioItem: the error names the missing member and the count of shown
    // menus stays at one.
    browser::Outcome r = mainPage().call("ShowPopupMenu", {1, 1, browser::PageObjectPtr(menu)});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error->description.find("RadioItem"), std::string::npos);
    EXPECT_EQ(desktop.menus.shown.size(), 1u);
}

TEST_F(PageMethods, ScriptAndDocumentsOfOtherWindows) {
    newChild(mainPage(), "c", "c.htm", 0);
    childPage(0).loadDocument();
    // Scripts named here fail in the main page; ExecScript still succeeds and the run is still
    // recorded.
    mainPage().failingFunctions = {"bad"};
    struct Case {
        int32_t formIdx;
        std::string text;
        bool runs;
    };
    // -1 targets the main window and 0 the open child; an empty slot and indexes below or above
    // the range run nothing, yet the call itself still succeeds.
    const Case cases[] = {{-1, "bad()", true}, {0, "inChild()", true}, {5, "noSlot()", false},
                          {-5, "below()", false}, {150, "above()", false}};
    for (const Case& c : cases) {
        desktop.scripts.clear();
        EXPECT_TRUE(childPage(0).call("ExecScript", {c.formIdx, c.text, std::string("javascript")}).ok()) << c.text;
        EXPECT_EQ(desktop.scripts.size(), c.runs ? 1u : 0u) << c.text;
    }

    // -1 gives the main page's document, as an object of either kind.
    browser::Outcome doc = childPage(0).call("GetDocumentObject", {-1});
    ASSERT_TRUE(doc.ok());
    EXPECT_TRUE(std::holds_alternative<browser::PageObjectPtr>(doc.value) ||
                std::holds_alternative<browser::HostObjectPtr>(doc.value));
    // An empty slot answers Null, while an open child whose page has no document answers
    // Undefined.
    EXPECT_EQ(mainPage().call("GetDocumentObject", {7}).value, Value(browser::Null{}));
    childPage(0).document = nullptr;
    EXPECT_EQ(mainPage().call("GetDocumentObject", {0}).value, Value(browser::Undefined{}));
}

TEST_F(PageMethods, TrayFlashingCarriesTheClickData) {
    // Registers trayClick as the main page's OnTrayIconClick callback before the flashing starts.
    reg(mainPage(), "OnTrayIconClick", "trayClick");
    // Starts the tray animation and stores the arguments in the main window's tray-click callback,
    // the string with an apostrophe unchanged.
    ASSERT_TRUE(mainPage().call("FlashTrayIcon", {-1, 1, -1, 2, 10, 20, 30, std::string("a"), std::string("b"),
                                                  std::string("c'd")}).ok());
    EXPECT_TRUE(desktop.tray.animating);
    // A left press on the tray runs exactly one script, built by TrayIconClickCall from that
    // stored callback.
    app->TrayLeftDown();
    ASSERT_EQ(scriptTexts().size(), 1u);
    EXPECT_EQ(scriptTexts()[0], TrayIconClickCall(main().Callbacks()[kOnTrayIconClick]));
    EXPECT_EQ(main().Callbacks()[kOnTrayIconClick].nType, -1);
    EXPECT_EQ(main().Callbacks()[kOnTrayIconClick].sParam6, "c'd");
    // Called again with these values, it stops the animation.
    ASSERT_TRUE(mainPage().call("FlashTrayIcon", {3, 0, 0, 0, 0, 0, 0, std::string(), std::string(), std::string()}).ok());
    EXPECT_FALSE(desktop.tray.animating);
}

TEST_F(PageMethods, ToastsAndAddressesGoToTheDesktop) {
    ASSERT_TRUE(mainPage().call("ShowBalloonHint", {std::string("A"), std::string("B"), std::string("C"), 1, 0, 0}).ok());
    // The hint stays live until 5000 ms of loop time have passed and settle() runs its removal.
    EXPECT_EQ(app->Notifications().liveCount(), 1u);
    loop.advance(5000);
    settle();
    EXPECT_EQ(app->Notifications().liveCount(), 0u);

    EXPECT_TRUE(mainPage().call("OpenIE", {std::string("www.example.com")}).ok());
    EXPECT_TRUE(mainPage().call("OpenIE", {std::string("file:///etc/passwd")}).ok());
    EXPECT_EQ(desktop.shellOpen.opened(), std::vector<std::string>{"http://www.example.com"});
}

TEST_F(PageMethods, TheProgramPathEndsInABackslashWithOrWithoutDriveMappings) {
    struct Case {
        std::map<char, std::filesystem::path> drives;
        const char* folder;
    };
    // A drive without a folder leaves no mapping; the path then falls back to drive Z:.
    const Case cases[] = {{{{'Z', "/"}}, "/opt/h"}, {{{'Z', "/"}}, "/opt/h/"}, {{{'Z', ""}}, "/opt/h"},
                          {{{'Z', ""}}, "/opt/h/"}};
    for (const Case& c : cases) {
        // Copies the fixture's settings so each case changes only its own drive roots.
        StartupConfig settings = config;
        settings.DriveRoots = c.drives;
        FakeDesktop other;
        // A separate host on its own fake desktop, built from the case's folder; the fixture's
        // host is left alone.
        HalvaneApp host(loop, other, c.folder, settings);
        host.Start();
        FakePage& page = other.page(host.FormMain().Model());
        page.loadDocument();
        // Every case gives the same path, whether or not the folder ends in a slash.
        EXPECT_EQ(page.call("ApplicationPath", {}).value, Value(std::string("Z:\\opt\\h\\"))) << c.folder;
    }
}

TEST_F(PageMethods, SkinsStayInsideTheSkinsFolderAndAreKept) {
    // Named by the process id so runs side by side use separate folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("halvane-skin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "SKINS");
    FakeDesktop other;
    HalvaneApp host(loop, other, folder, config);
    host.Start();
    FakePage& page = other.page(host.FormMain().Model());
    page.loadDocument();
    ASSERT_TRUE(page.call("SetFormSkin", {std::string("blue.skn")}).ok());
    // The name is looked up inside the SKINS folder, the skin becomes active, and config.ini keeps
    // SKIN=blue.skn.
    EXPECT_EQ(host.FormMain().Model().skinFile, (folder / "SKINS" / "blue.skn").string());
    EXPECT_TRUE(host.FormMain().Model().skinActive);
    std::ifstream ini(folder / "config.ini");
    std::string text{std::istreambuf_iterator<char>(ini), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("SKIN=blue.skn"), std::string::npos);
    // A name that climbs out of the skins folder fails with E_INVALIDARG and leaves the earlier
    // skin active.
    browser::Outcome bad = page.call("SetFormSkin", {std::string("..\\..\\x")});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error->number, static_cast<int32_t>(com::E_INVALIDARG));
    EXPECT_TRUE(host.FormMain().Model().skinActive);
    std::filesystem::remove_all(folder);
}

TEST_F(PageMethods, FileMembersWorkOnThePagesPathsAndTheMainWindowsDialogs) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("halvane-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    StartupConfig settings = config;
    // Maps drive Z: to the root, so each host path has a page form that begins with Z:.
    settings.DriveRoots = {{'Z', "/"}};
    FakeDesktop other;
    HalvaneApp host(loop, other, folder, settings);
    host.Start();
    FakePage& page = other.page(host.FormMain().Model());
    page.loadDocument();

    // Folder "." is the app folder; reading T.TXT finds the file written as t.txt, so letter case
    // does not matter here.
    EXPECT_EQ(page.call("FilesCreate", {std::string("."), std::string("t.txt"), std::string("x")}).value, Value(true));
    EXPECT_EQ(page.call("FilesRead", {std::string("."), std::string("T.TXT")}).value, Value(std::string("x")));
    // For a host folder such as /tmp/halvane-files-42 the page sees Z:\tmp\halvane-files-42.
    const std::string pageFolder = "Z:" + ReplaceAllChar(folder.string(), U'/', "\\");
    EXPECT_EQ(page.call("FileIsExist", {pageFolder + "\\t.txt"}).value, Value(true));
    browser::Outcome missing = page.call("FileSize", {std::string("missing.txt")});
    ASSERT_FALSE(missing.ok());
    // A missing file fails FileSize with E_UNEXPECTED rather than answering a size.
    EXPECT_EQ(missing.error->number, static_cast<int32_t>(com::E_UNEXPECTED));

    // The open dialog answers with a host path; LoadFile returns it in the page's Z: form, and the
    // dialog is owned by the main window.
    other.dialogs.scriptAnswer(folder / "t.txt");
    EXPECT_EQ(page.call("LoadFile", {}).value, Value(pageFolder + "\\t.txt"));
    ASSERT_EQ(other.dialogs.calls().size(), 1u);
    EXPECT_EQ(other.dialogs.calls()[0].owner.id, host.FormMain().Model().id);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace halvane::testing
