/*
 * Checks MenuItemClick. It hands a non-empty hint to the script runner with the target's window
 * index and script language. It does nothing for an empty hint, and it keeps a runner exception
 * from escaping.
 */
#include "host/windowmethods/menu_click.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace halvane {
namespace {

TEST(MenuClick, RunsTheHintInTheTargetWindowAndSwallowsErrors) {
    struct Call {
        int32_t formIdx;
        std::string text, language;
    };
    std::vector<Call> calls;
    bool fail = false;
    const ScriptRunner run = [&](int32_t idx, std::string_view text, std::string_view lang) {
        calls.push_back({idx, std::string(text), std::string(lang)});
        if (fail) throw std::runtime_error("page error");
    };
    const MenuClickTarget target{3, "VBScript"};

    MenuItemClick(target, "", run);
    EXPECT_TRUE(calls.empty());

    MenuItemClick(target, "f(\"a\",1)", run);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].formIdx, 3);
    EXPECT_EQ(calls[0].text, "f(\"a\",1)");
    EXPECT_EQ(calls[0].language, "VBScript");

    fail = true;
    EXPECT_NO_THROW(MenuItemClick(target, "g()", run));
    // The failing call still reached the runner; only its exception was dropped.
    EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
}  // namespace halvane
