// The page bridge against the real engine: values both ways, failures, nesting,
// waits, page and host objects, process death and the origin rule.
#include <gtest/gtest.h>

#include "platform/browser/tests/page_fixture.h"

namespace platform::browser::testing {
namespace {

using BridgeTest = PageTest;

TEST_F(BridgeTest, SynchronousCallsCarryValuesBothWays) {
    calls["echo"] = [](const std::vector<Value>& a) { return Outcome::of(a.empty() ? Value{} : a[0]); };
    calls["kinds"] = [](const std::vector<Value>& a) {
        std::string out;
        for (const Value& v : a) out += (out.empty() ? "" : ",") + kindOf(v);
        return Outcome::of(out);
    };
    auto w = open(page("a.htm", "<p>a</p>"));
    BrowserView& v = *w->view;

    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"external.Echo('abc')", "abc"},
        {"external.echo('case')", "case"},
        {"external.Echo('中文\\u0000尾') === '中文\\u0000尾' ? 'same' : 'changed'", "same"},
        {"typeof external.Echo(5) + external.Echo(5)", "number5"},
        {"String(external.Echo(2.5))", "2.5"},
        {"String(external.Echo(true))", "true"},
        {"String(external.Echo(null))", "null"},
        {"typeof external.Echo(undefined)", "undefined"},
        {"typeof external.Echo()", "undefined"},
        {"external.Kinds(1, -1, 2147483647, 2147483648, 1.5, -0, NaN, 'x', true, null, undefined)",
         "int,int,int,double,double,double,double,string,bool,null,undefined"},
        {"external.Kinds({}, [], function () {})", "page,page,page"},
        {"var o = {}; String(external.Echo(o) === o)", "true"},
        {"typeof external.NoSuchMember", "undefined"},
        {"String('echo' in external) + String('nope' in external)", "truefalse"},
        {"String(external)", "[object Object]"},
        {"try { external.NoSuchMember(); 'no' } catch (e) { 'threw' }", "threw"},
    };
    for (const auto& c : cases) EXPECT_EQ(evalText(v, c.script), c.expected) << c.script;
}

TEST_F(BridgeTest, HostFailureBecomesAnExceptionWithNumberAndDescription) {
    calls["fail"] = [](const std::vector<Value>&) {
        return Outcome::fail(static_cast<int32_t>(0x8000FFFF), "灾难性故障");
    };
    auto w = open(page("a.htm", ""));
    EXPECT_EQ(evalText(*w->view,
                       "try { external.Fail(); 'none' } catch (e) {"
                       " e.number + '|' + e.description + '|' + e.message }"),
              std::to_string(static_cast<int32_t>(0x8000FFFF)) + "|灾难性故障|灾难性故障");
    // The failure does not poison the next call.
    calls["echo"] = [](const std::vector<Value>& a) { return Outcome::of(a[0]); };
    w->view->reload();
    ASSERT_TRUE(waitFor([&] { return w->documentsComplete > 1 && w->view->connected(); }));
    EXPECT_EQ(evalText(*w->view, "external.Echo('ok')"), "ok");
}

TEST_F(BridgeTest, PageCallsOnItsOwnAreServed) {
    std::vector<std::string> seen;
    calls["record"] = [&](const std::vector<Value>& a) {
        seen.push_back(std::get<std::string>(a.at(0)));
        return Outcome::of(Undefined{});
    };
    auto w = open(page("a.htm", "<script>external.Record('inline'); setTimeout(function () {"
                                " external.Record('timer') }, 10)</script>"));
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"inline", "timer"}));
}

TEST_F(BridgeTest, DisallowedOriginSeesNoExternal) {
    auto w = open(page("b.htm", "", /*allowed=*/false));
    EXPECT_EQ(evalText(*w->view, "typeof window.external + ('external' in window)"), "undefinedfalse");
}

}  // namespace
}  // namespace platform::browser::testing
