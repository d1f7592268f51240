/*
 * Checks two tokenizers. Each returns one token of a comma list per call and consumes it from the
 * string passed by reference.
 */
#include "host/windowmethods/menu_tokens.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvane {
namespace {

// Calls next n times on one local copy of the list, so asking for more tokens than there are shows
// what each rule returns once the list is spent.
std::vector<std::string> Tokens(std::string list, int n, std::string (*next)(std::string&)) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(next(list));
    return out;
}

using V = std::vector<std::string>;

TEST(MenuTokens, RuleARepeatsTheLastValue) {
    // Once the list runs out, rule A returns the last token again on every call, and an empty
    // field stays empty.
    EXPECT_EQ(Tokens("1,0", 4, NextTokenRuleA), (V{"1", "0", "0", "0"}));
    EXPECT_EQ(Tokens("A,,C", 4, NextTokenRuleA), (V{"A", "", "C", "C"}));
    EXPECT_EQ(Tokens(",x", 3, NextTokenRuleA), (V{"", "x", "x"}));
    EXPECT_EQ(Tokens("", 2, NextTokenRuleA), (V{"", ""}));
    // With a trailing comma, the empty last field is the one that repeats.
    EXPECT_EQ(Tokens("a,", 3, NextTokenRuleA), (V{"a", "", ""}));
}

TEST(MenuTokens, RuleBKeepsOneLevelOfParentheses) {
    struct Case {
        std::string list;
        int n;
        V tokens;
    };
    // A comma inside parentheses does not split. Nesting is not counted, and a spent list repeats
    // its last token as rule A does.
    const Case cases[] = {
        {"f(1,2),g(),h()", 3, {"f(1,2)", "g()", "h()"}},
        {"f(1,2),g()", 3, {"f(1,2)", "g()", "g()"}},
        {"f((1,2),x)", 2, {"f((1,2)", "x)"}},       // the first ")" closes
        {"f(1,2", 3, {"f(1", "2", "2"}},             // no ")": the comma splits after all
        {"f(1,2)", 3, {"f(1,2)", ")", ")"}},          // the rest after ")" repeats
        {"", 2, {"", ""}},
        {"go()", 2, {"go()", "go()"}},
        {"a(x,y,z),b", 2, {"a(x,y,z)", "b"}},
        {",f()", 2, {"", "f()"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.list, c.n, NextTokenRuleB), c.tokens) << c.list;
}

}  // namespace
}  // namespace halvane
