/*
 * Checks the page's popup menu path. ReadMenuObject pulls nine text members from a page object in
 * a fixed order. BuildPopupMenu turns those comma lists into a tree of items named by their index.
 * ToolkitMenuCaption rewrites & mnemonics in the toolkit's underscore form.
 */
#include "host/windowmethods/popup_menu.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace halvane {
namespace {

// A page's menu object: its members and the order they were read in.
class FakeMenuObject : public MenuObjectReader {
public:
    // Holds member values by name; std::less<> lets find take a string_view without building a
    // string.
    std::map<std::string, std::string, std::less<>> members;
    std::vector<std::string> reads;

    // Integer members go through readText, so they are logged too and also throw when missing.
    int32_t readInteger(std::string_view m) override { return std::stoi(readText(m)); }
    std::string readText(std::string_view m) override {
        reads.emplace_back(m);
        auto it = members.find(m);
        if (it == members.end()) throw std::runtime_error("no member " + std::string(m));
        return it->second;
    }
};

// Describes A at the top level, an unnamed item under A, and C at the top level. Enabled "1,0"
// leaves C with the repeated 0.
PopupMenuTexts SpecExample() {
    PopupMenuTexts t;
    t.Count = 3;
    t.ScriptType = "JavaScript";
    t.Caption = "A,,C";
    t.OnClick = "f(1,2),g(),h()";
    t.Enabled = "1,0";
    t.ParentIdx = "-1,0,-1";
    t.Visible = t.Checked = t.RadioItem = "1,1,1";
    return t;
}

TEST(PopupMenu, ReadsTheNineMembersInOrderAndFailsOnAMissingOne) {
    FakeMenuObject obj;
    obj.members = {{"Count", "2"},       {"ScriptType", "js"}, {"Caption", "a,b"},  {"OnClick", "x(),y()"},
                   {"Enabled", "1"},     {"Visible", "1"},     {"ParentIdx", "-1"}, {"Checked", "0"},
                   {"RadioItem", "0"}};
    const PopupMenuTexts t = ReadMenuObject(obj);
    EXPECT_EQ(obj.reads, (std::vector<std::string>{"Count", "ScriptType", "Caption", "OnClick", "Enabled",
                                                   "Visible", "ParentIdx", "Checked", "RadioItem"}));
    EXPECT_EQ(t.Count, 2);
    EXPECT_EQ(t.OnClick, "x(),y()");
    obj.members.erase("Checked");
    // A missing member aborts the whole read with the reader's exception instead of a default.
    EXPECT_THROW(ReadMenuObject(obj), std::runtime_error);
}

TEST(PopupMenu, BuildsTheNestedItemsOfTheExample) {
    const PopupMenuModel menu = BuildPopupMenu(SpecExample());
    ASSERT_FALSE(menu.error);
    ASSERT_EQ(menu.Items.size(), 2u);
    const PopupMenuItem& a = menu.Items[0];
    EXPECT_EQ(a.Name, "MenuItem_0");
    EXPECT_EQ(a.Tag, 0);
    // Each caption gets three trailing spaces, and an empty one is replaced by a run of asterisks.
    EXPECT_EQ(a.Caption, "A   ");
    // Hints are split with the parenthesis-aware rule, so "f(1,2)" stays one hint.
    EXPECT_EQ(a.Hint, "f(1,2)");
    EXPECT_TRUE(a.Enabled);
    EXPECT_TRUE(a.Checked);
    EXPECT_TRUE(a.RadioItem);
    ASSERT_EQ(a.Items.size(), 1u);
    EXPECT_EQ(a.Items[0].Name, "MenuItem_1");
    EXPECT_EQ(a.Items[0].Caption, "*****************   ");
    EXPECT_EQ(a.Items[0].Hint, "g()");
    EXPECT_FALSE(a.Items[0].Enabled);
    const PopupMenuItem& c = menu.Items[1];
    EXPECT_EQ(c.Tag, 2);
    EXPECT_EQ(c.Caption, "C   ");
    EXPECT_EQ(c.Hint, "h()");
    EXPECT_FALSE(c.Enabled);  // the last Enabled value repeats
}

TEST(PopupMenu, ParentsAndFlags) {
    PopupMenuTexts t;
    t.Count = 4;
    t.Caption = "a,b,c,d";
    t.OnClick = "";
    t.Enabled = "";       // empty counts as "0"
    t.Visible = "x,0";    // any text but "0" is true
    t.Checked = "0";
    t.RadioItem = "0";
    t.ParentIdx = "3,7,,0";  // a later item, an unknown one, empty (top level), the first top-level item
    // Item 0 names a later item and item 1 an unknown one, so neither is placed. Item 2 is top
    // level. Item 3 names item 0, which went nowhere, so only MenuItem_2 remains.
    const PopupMenuModel menu = BuildPopupMenu(t);
    ASSERT_FALSE(menu.error);
    ASSERT_EQ(menu.Items.size(), 1u);
    EXPECT_EQ(menu.Items[0].Name, "MenuItem_2");
    EXPECT_FALSE(menu.Items[0].Enabled);
    EXPECT_FALSE(menu.Items[0].Visible);
    EXPECT_TRUE(menu.Items[0].Items.empty());  // "0" names Tag 0, which went nowhere

    t.Count = 3;
    t.ParentIdx = "-1,$0,x";
    t.Visible = "1";
    // "$0" is taken as parent 0, which puts b under a. "x" is no number, so building stops with an
    // error that quotes it and keeps the items built so far.
    const PopupMenuModel bad = BuildPopupMenu(t);
    ASSERT_TRUE(bad.error);
    EXPECT_NE(bad.error->find("'x'"), std::string::npos);
    ASSERT_EQ(bad.Items.size(), 1u);  // built so far: a, with b under it
    EXPECT_EQ(bad.Items[0].Items.size(), 1u);
}

TEST(PopupMenu, CountBoundsTheItems) {
    PopupMenuTexts t;
    t.Caption = "a";
    for (int32_t count : {0, -5}) {
        t.Count = count;
        // A count of zero or below yields no items, whatever the captions hold.
        EXPECT_TRUE(BuildPopupMenu(t).Items.empty());
    }
    t.Count = 2000000000;
    // A huge count is capped at kMaxPopupMenuItems. Every slot is filled, since a spent list
    // repeats its last token.
    EXPECT_EQ(BuildPopupMenu(t).Items.size(), static_cast<size_t>(kMaxPopupMenuItems));
}

TEST(PopupMenu, ToolkitCaptionsKeepTheirLook) {
    // A single & becomes _ and && becomes one &. A literal _ is doubled, a trailing lone & is
    // dropped, and non-ASCII text passes through.
    EXPECT_EQ(ToolkitMenuCaption("&File   "), "_File   ");
    EXPECT_EQ(ToolkitMenuCaption("a && b"), "a & b");
    EXPECT_EQ(ToolkitMenuCaption("snake_case"), "snake__case");
    EXPECT_EQ(ToolkitMenuCaption("end&"), "end");
    EXPECT_EQ(ToolkitMenuCaption("新建"), "新建");
}

}  // namespace
}  // namespace halvane
