/*
 * Checks the pure rules behind opening a child form. These cover the slot a new child takes in the
 * table of open child ids, how page codes map to stay-on-top, border and state, and screen
 * centring and bounds updates. They also cover which window indexes a page may target and the
 * modal wait, which ends when the child closes, its caller goes or the loop quits.
 */
#include "host/windowmethods/child_form_rules.h"

#include <gtest/gtest.h>

#include "platform/eventloop/fake_event_loop.h"

namespace halvane {
namespace {

TEST(ChildFormRules, SlotForANewChild) {
    ChildIdStrings open;
    // In an empty table slot 0 is free for any id, the empty one included.
    EXPECT_EQ(NewChildSlot(open, "a"), 0);
    EXPECT_EQ(NewChildSlot(open, ""), 0);
    open[0] = "a";
    open[2] = "";  // a window the page opened itself
    // An id already open gets no slot. The match is case-sensitive, so "A" takes the first free
    // slot, 1. An empty id is refused once some slot holds an empty id.
    EXPECT_EQ(NewChildSlot(open, "a"), std::nullopt);
    EXPECT_EQ(NewChildSlot(open, "A"), 1);
    EXPECT_EQ(NewChildSlot(open, ""), std::nullopt);
    for (auto& id : open) id = "x";
    // With every slot taken, no id gets a slot.
    EXPECT_EQ(NewChildSlot(open, "new"), std::nullopt);
}

TEST(ChildFormRules, PageCodesOfNewChildForm) {
    struct Case {
        int8_t formStyle, borderStyle, windowState;
        std::optional<bool> onTop;
        std::optional<ChildBorder> border;
        std::optional<ChildState> state;
    };
    const Case cases[] = {
        {0, 0, 0, false, ChildBorder::Sizeable, ChildState::Normal},
        {1, 1, 1, true, ChildBorder::Dialog, ChildState::Maximized},
        {0, 2, 2, false, ChildBorder::None, ChildState::Minimized},
        {0, 3, 0, false, ChildBorder::Single, ChildState::Normal},
        {2, 4, 3, std::nullopt, std::nullopt, std::nullopt},
        {-1, -1, -1, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Only the three style codes vary here. A code outside its known range leaves that field
        // empty instead of choosing a default: formStyle 2 or -1, borderStyle 4 or -1, windowState
        // 3 or -1.
        const ChildFormRequest r =
            ReadChildFormRequest("id", "cap", "u.htm", 1, 2, 3, 4, 0, 0, c.formStyle, c.borderStyle, 0, 0, 0, c.windowState);
        EXPECT_EQ(r.StayOnTop, c.onTop) << int(c.formStyle);
        EXPECT_EQ(r.Border, c.border) << int(c.borderStyle);
        EXPECT_EQ(r.State, c.state) << int(c.windowState);
    }
    // Screen-centre 1 and form mode 2 come before the two styles. The 1, 2, 1 before windowState
    // set the minimize, maximize and taskbar flags, and a maximize value of 2 reads as false.
    const ChildFormRequest r = ReadChildFormRequest("id", "cap", "u", 1, 2, 3, 4, 1, 2, 0, 0, 1, 2, 1, 0);
    EXPECT_TRUE(r.ScreenCenter);
    EXPECT_EQ(r.FormMode, 2);
    EXPECT_TRUE(r.MinimizeIcon);
    EXPECT_FALSE(r.MaximizeIcon);  // only 1 asks for it
    EXPECT_TRUE(r.ShowInTask);
}

TEST(ChildFormRules, Geometry) {
    // (1024-300)/2 = 362 and (768-201)/2 = 283, so the odd half is dropped. A form wider than the
    // screen gets a negative x: -77/2 truncates to -38.
    EXPECT_EQ(CenteredOnScreen({1024, 768}, 300, 201), (platform::ui::ScreenPoint{362, 283}));
    EXPECT_EQ(CenteredOnScreen({1024, 768}, 1101, 768), (platform::ui::ScreenPoint{-38, 0}));
    const FormBounds b{10, 20, 640, 480};
    // In these cases a left, top, width or height of 0 or -1 keeps the current value, and a
    // positive one replaces it.
    EXPECT_EQ(ApplyFormPosition(b, 0, 0, 300, 200), (FormBounds{10, 20, 300, 200}));
    EXPECT_EQ(ApplyFormPosition(b, 5, -1, 0, 7), (FormBounds{5, 20, 640, 7}));
    // PageWindowTarget passes -1 through 99 unchanged and refuses anything below -1 or from 100
    // up.
    for (int32_t idx : {-1, 0, 99}) EXPECT_EQ(PageWindowTarget(idx), idx);
    for (int32_t idx : {-2, -5, 100, 150}) EXPECT_EQ(PageWindowTarget(idx), std::nullopt);
    EXPECT_TRUE(FormModeKeepsResult(1));
    for (int8_t mode : {0, 2, -1}) EXPECT_FALSE(FormModeKeepsResult(mode));
}

TEST(ChildFormRules, ModalWaitEndsWithTheChildOrItsCaller) {
    platform::FakeEventLoop loop;
    bool childOpen = true;
    bool callerAlive = true;
    const auto child = [&] { return childOpen; };
    const auto caller = [&] { return callerAlive; };

    // The fake loop runs the task at time 500. The wait returning with the clock at exactly 500
    // shows it pumps until the child closes and no longer.
    loop.postForeign([&] { childOpen = false; }, 500);
    EXPECT_EQ(WaitForModalChild(loop, child, caller), ModalEnd::ChildClosed);
    EXPECT_EQ(loop.now(), 500);

    childOpen = true;
    // The caller closes, taking the child with it.
    loop.postForeign([&] { callerAlive = false; childOpen = false; }, 100);
    // When one task ends both, CallerGone is reported rather than ChildClosed.
    EXPECT_EQ(WaitForModalChild(loop, child, caller), ModalEnd::CallerGone);

    callerAlive = childOpen = true;
    loop.postForeign([&] { loop.requestQuit(); }, 100);
    // A quit request ends the wait even while both the child and its caller still exist.
    EXPECT_EQ(WaitForModalChild(loop, child, caller), ModalEnd::Quit);
}

}  // namespace
}  // namespace halvane
