/*
 * Checks WindowPopupMenu::Show. The built menu goes to a presenter, and the chosen item's hint is
 * posted to the loop, so it runs only after Show returns. A dismissed menu, an item without script
 * or a bad ParentIdx runs nothing.
 */
#include "host/windowmethods/window_popup_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/eventloop/fake_event_loop.h"

namespace halvane {
namespace {

// A presenter that returns a scripted Tag, counts how often it is shown and keeps the point it was
// given.
class ChoosingPresenter : public PopupMenuPresenter {
public:
    std::optional<int32_t> choice;
    int shown = 0;
    platform::ui::ScreenPoint at;

    std::optional<int32_t> popup(const PopupMenuModel&, platform::ui::ScreenPoint point) override {
        ++shown;
        at = point;
        return choice;
    }
};

PopupMenuTexts Texts(std::string parents) {
    PopupMenuTexts t;
    t.Count = 3;
    t.ScriptType = "JavaScript";
    t.Caption = "A,B,C";
    // The trailing comma gives C an empty hint.
    t.OnClick = "f(1,2),g(),";
    t.Enabled = t.Visible = "1";
    t.Checked = t.RadioItem = "0";
    t.ParentIdx = std::move(parents);
    return t;
}

TEST(WindowPopupMenu, TheChosenItemsScriptRunsAfterTheCallReturns) {
    platform::FakeEventLoop loop;
    std::vector<std::string> log;
    const ScriptRunner run = [&](int32_t idx, std::string_view text, std::string_view lang) {
        log.push_back(std::to_string(idx) + " " + std::string(lang) + " " + std::string(text));
    };
    ChoosingPresenter presenter;
    WindowPopupMenu menu;

    presenter.choice = 1;  // B, under A
    menu.Show(Texts("-1,0,-1"), 4, {300, 200}, presenter, loop, run);
    log.push_back("returned");
    // advance(0) runs the tasks due now. "returned" coming first in the log proves the script ran
    // only after Show came back.
    loop.advance(0);
    EXPECT_EQ(presenter.at, (platform::ui::ScreenPoint{300, 200}));
    EXPECT_EQ(log, (std::vector<std::string>{"returned", "4 JavaScript g()"}));

    // Dismissed, or an item with no script: nothing runs.
    log.clear();
    // An empty choice is a dismissal. Choice 2 is C, whose empty hint makes MenuItemClick run
    // nothing.
    for (std::optional<int32_t> choice : {std::optional<int32_t>{}, std::optional<int32_t>{2}}) {
        presenter.choice = choice;
        menu.Show(Texts("-1,0,-1"), 4, {0, 0}, presenter, loop, run);
    }
    loop.advance(0);
    EXPECT_TRUE(log.empty());
}

TEST(WindowPopupMenu, ABadParentKeepsTheItemsBuiltAndShowsNothing) {
    platform::FakeEventLoop loop;
    ChoosingPresenter presenter;
    WindowPopupMenu menu;
    // "zz" is not a number, so Show throws before the presenter is reached. menu() still holds A
    // with B under it.
    EXPECT_THROW(menu.Show(Texts("-1,0,zz"), -1, {0, 0}, presenter, loop, [](int32_t, std::string_view,
                                                                                std::string_view) {}),
                 PopupMenuError);
    EXPECT_EQ(presenter.shown, 0);
    ASSERT_EQ(menu.menu().Items.size(), 1u);
    EXPECT_EQ(menu.menu().Items[0].Items.size(), 1u);
}

}  // namespace
}  // namespace halvane
