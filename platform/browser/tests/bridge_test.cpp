// The page bridge against the real engine: values both ways, failures, nesting,
// waits, page and host objects, process death and the origin rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "platform/browser/tests/page_fixture.h"
#include "platform/eventloop/loop_timer.h"

namespace platform::browser::testing {
namespace {

using BridgeTest = PageTest;

// Drives the page bridge end to end: host handlers are put in the fixture's calls map under
// lower-case names, and pages reach them as members of window.external, under whatever case the
// script uses. Each test opens windows with open, openRelated or navigate, runs script with eval
// or evalText, and waits with waitFor or loop->waitPumping. A handler's own waitPumping lets other
// pages, the calling page's timers and host timers run. A host evaluation with no handler waiting
// keeps them all held. Handlers often capture a window declared before them and set afterwards, so
// they may only run once that window exists.
TEST_F(BridgeTest, SynchronousCallsCarryValuesBothWays) {
    // With no arguments this returns the default Value, which the page must see as undefined for
    // the typeof external.Echo() case.
    calls["echo"] = [](const std::vector<Value>& a) { return Outcome::of(a.empty() ? Value{} : a[0]); };
    // Joins kindOf of each argument with commas and no leading comma, so Kinds(1, 'x') gives
    // "int,string".
    calls["kinds"] = [](const std::vector<Value>& a) {
        std::string out;
        for (const Value& v : a) out += (out.empty() ? "" : ",") + kindOf(v);
        return Outcome::of(out);
    };
    // page writes a document and returns its URL; open loads it and returns the window once it can
    // be scripted.
    auto w = open(page("a.htm", "<p>a</p>"));
    BrowserView& v = *w->view;

    // Every case runs in the same document, so globals such as o and e carry from one case to the
    // next. Echo and echo both reach the "echo" handler. A surrogate pair survives the trip, while
    // a lone surrogate comes back as U+FFFD.
    const struct {
        // Numbers up to 2147483647 arrive as int, and 2147483648, 1.5, -0 and NaN arrive as
        // double. Objects, arrays and functions arrive as page objects. A page object echoed back
        // is === to the original.
        const char* script;
        // 65536 arguments cross, and 65537 makes the call throw "Too many arguments." in the page.
        // An unknown member is undefined, but calling it throws. Enumerator walks an array,
        // restarts with moveFirst, and for null gives an undefined item.
        const char* expected;
    } cases[] = {
        {"external.Echo('abc')", "abc"},
        {"external.echo('case')", "case"},
        {"external.Echo('中文\\u0000尾') === '中文\\u0000尾' ? 'same' : 'changed'", "same"},
        {"external.Echo('\\ud83d\\ude00') === '\\ud83d\\ude00' ? 'same' : 'changed'", "same"},
        {"external.Echo('a\\ud800b') === 'a\\ufffdb' ? 'replaced' : 'kept'", "replaced"},
        {"typeof external.Echo(5) + external.Echo(5)", "number5"},
        {"String(external.Echo(2.5))", "2.5"},
        {"String(external.Echo(true))", "true"},
        {"String(external.Echo(null))", "null"},
        {"typeof external.Echo(undefined)", "undefined"},
        {"typeof external.Echo()", "undefined"},
        {"external.Kinds(1, -1, 2147483647, 2147483648, 1.5, -0, NaN, 'x', true, null, undefined)",
         "int,int,int,double,double,double,double,string,bool,null,undefined"},
        {"external.Kinds({}, [], function () {})", "page,page,page"},
        // As many arguments as a message carries, and one more: the page hears of it.
        {"external.Kinds.apply(null, new Array(65536)).split(',').length + ''", "65536"},
        {"try { external.Kinds.apply(null, new Array(65537)); 'sent' } catch (e) { e.message }",
         "Too many arguments."},
        {"var o = {}; String(external.Echo(o) === o)", "true"},
        {"typeof external.NoSuchMember", "undefined"},
        {"String('echo' in external) + String('nope' in external)", "truefalse"},
        {"String(external)", "[object Object]"},
        {"try { external.NoSuchMember(); 'no' } catch (e) { 'threw' }", "threw"},
        {"var e = new Enumerator(['a', 'b']), out = ''; for (; !e.atEnd(); e.moveNext()) out += e.item();"
         " e.moveFirst(); out + e.item() + typeof new Enumerator(null).item()", "aba" "undefined"},
    };
    // The script is streamed with a failure, so the failing case is named.
    for (const auto& c : cases) EXPECT_EQ(evalText(v, c.script), c.expected) << c.script;
}

// A failed Outcome reaches the page as an exception whose number, description and message come
// from the host, with the message repeating the description.
TEST_F(BridgeTest, HostFailureBecomesAnExceptionWithNumberAndDescription) {
    calls["fail"] = [](const std::vector<Value>&) {
        // The value does not fit in int32_t, so the cast makes it negative. The expected text uses
        // the same cast, so the page must report that signed number.
        return Outcome::fail(static_cast<int32_t>(0x8000FFFF), "灾难性故障");
    };
    auto w = open(page("a.htm", ""));
    EXPECT_EQ(evalText(*w->view,
                       "try { external.Fail(); 'none' } catch (e) {"
                       " e.number + '|' + e.description + '|' + e.message }"),
              std::to_string(static_cast<int32_t>(0x8000FFFF)) + "|灾难性故障|灾难性故障");
    // The failure does not poison the next call.
    calls["echo"] = [](const std::vector<Value>& a) { return Outcome::of(a[0]); };
    // The new echo handler is used only after a reload, in a document loaded after the failure.
    w->view->reload();
    // The first load made documentsComplete 1, so more than 1 means the reloaded document is done
    // and the bridge is connected again.
    ASSERT_TRUE(waitFor([&] { return w->documentsComplete > 1 && w->view->connected(); }));
    EXPECT_EQ(evalText(*w->view, "external.Echo('ok')"), "ok");
}

// Calls the page starts on its own, from inline script and from its own timer, are served without
// the host evaluating anything, and they arrive in that order.
TEST_F(BridgeTest, PageCallsOnItsOwnAreServed) {
    std::vector<std::string> seen;
    calls["record"] = [&](const std::vector<Value>& a) {
        // at throws when no argument was passed, and get throws when the argument is not a string.
        // Both page calls pass strings.
        seen.push_back(std::get<std::string>(a.at(0)));
        return Outcome::of(Undefined{});
    };
    auto w = open(page("a.htm", "<script>external.Record('inline'); setTimeout(function () {"
                                " external.Record('timer') }, 10)</script>"));
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"inline", "timer"}));
}

// Page a sits inside Pump while its handler pumps the loop. The wait ends once b has recorded
// again and the host timer has ticked three more times.
TEST_F(BridgeTest, HandlerThatPumpsServesOtherPagesAndHostTimers) {
    std::vector<std::string> seen;
    calls["record"] = [&](const std::vector<Value>& a) {
        seen.push_back(std::get<std::string>(a.at(0)));
        return Outcome::of(Undefined{});
    };
    int ticks = 0;
    LoopTimer timer(*loop);
    timer.setInterval(10);
    timer.setOnTimer([&] { ++ticks; });
    calls["pump"] = [&](const std::vector<Value>&) {
        const size_t before = seen.size();
        const int ticksBefore = ticks;
        // The deadline stops the wait after 10 seconds if b or the timer never fires, so a failure
        // shows up as a wrong answer instead of a hang.
        const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        loop->waitPumping([&] {
            // More than ticksBefore + 2 means at least three ticks, about 30 ms at the 10 ms
            // interval.
            return (seen.size() > before && ticks > ticksBefore + 2) || g_get_monotonic_time() > deadline;
        }, 10);
        // The handler answers with the newest recorded string, or an empty string if nothing was
        // recorded.
        return Outcome::of(seen.empty() ? std::string() : seen.back());
    };
    auto a = open(page("a.htm", ""));
    auto b = open(page("b.htm", "<script>setInterval(function () { external.Record('from b') }, 20)</script>"));
    // a waits in its call while the handler pumps; b's calls and the timer run meanwhile.
    EXPECT_EQ(evalText(*a->view, "external.Pump()"), "from b");
}

// A host call that waits by pumping leaves its own page live: the page's timers run and call in,
// nested waits stack, and the page may navigate or its window close while the call waits.
TEST_F(BridgeTest, APageStaysLiveWhileItsOwnCallWaits) {
    int during = 0;
    bool waiting = false;
    bool navigateAway = false;
    std::unique_ptr<PageWindow> w;
    // A wait on a person or a worker: the handler lets the loop run.
    auto pumpFor = [&](int ms) {
        // waiting is a plain flag, not a depth. A nested pumpFor clears it at its end while an
        // outer pumpFor still runs. The during count is checked only for the first, unnested wait.
        waiting = true;
        const gint64 end = g_get_monotonic_time() + ms * 1000;
        loop->waitPumping([&] { return g_get_monotonic_time() > end; }, 10);
        waiting = false;
    };
    calls["record"] = [&](const std::vector<Value>&) {
        // Counts only the calls that land while a pumpFor is running.
        if (waiting) ++during;
        return Outcome::of(Undefined{});
    };
    calls["echo"] = [](const std::vector<Value>& a) { return Outcome::of(a.at(0)); };
    calls["nest"] = [&](const std::vector<Value>&) {
        pumpFor(300);
        return Outcome::of(std::string("inner"));
    };
    calls["pump"] = [&](const std::vector<Value>&) {
        // Until navigateAway is set, Pump waits 600 ms and answers.
        if (!navigateAway) {
            pumpFor(600);
            return Outcome::of(std::string("answered"));
        }
        // The page moves on while its call waits.
        const int loads = w->documentsComplete;
        w->view->navigate(page("b.htm", "<p>b</p>"));
        loop->waitPumping([&] { return w->documentsComplete > loads; }, 10);
        return Outcome::of(std::string("late"));
    };
    // The page's timer fires every 20 ms, increments ticks and calls Record.
    w = open(page("a.htm", "<script>window.ticks = 0; setInterval(function () { ticks++; external.Record() }, 20);"
                           "</script>"));
    // The page's timer runs and calls in while the page's own call waits; the call
    // still returns its answer.
    EXPECT_EQ(evalText(*w->view, "var before = ticks; var r = external.Pump();"
                                 " r + (ticks - before >= 10 ? ' live' : ' frozen ' + (ticks - before))"),
              "answered live");
    // Over 600 ms at 20 ms a tick, about 30 calls can land. Ten or more must have arrived while
    // waiting was set, that is, inside the host's wait and not after it.
    EXPECT_GE(during, 10);
    // A second wait inside the first: a call the page's timer makes while the first waits.
    eval(*w->view, "window.inner = ''; setTimeout(function () { try { inner = external.Nest() }"
                   " catch (e) { inner = e.message } }, 50); 0");
    // The timer set for 50 ms fires inside Pump's 600 ms wait. Its Nest pumps 300 ms and returns
    // first, so inner already holds "inner" when Pump returns and the concatenation reads it.
    EXPECT_EQ(evalText(*w->view, "external.Pump() + '|' + inner"), "answered|inner");
    // The waiting call's document goes away; the process and the new document carry on.
    navigateAway = true;
    // Pump starts from a page timer, so the host is not waiting on this script while the document
    // is replaced. The eval returns 0 at once.
    eval(*w->view, "setTimeout(function () { external.Pump() }, 0); 0");
    // documentsComplete was 1, so more than 1 means b.htm has loaded.
    ASSERT_TRUE(waitFor([&] { return w->documentsComplete > 1 && w->view->connected(); }));
    // "afterb" shows the new document's external works and its body is b.htm's text.
    EXPECT_EQ(evalText(*w->view, "external.Echo('after') + document.body.textContent"), "afterb");

    // The waiting call's window closes; other windows carry on.
    auto other = open(page("c.htm", ""));
    // Nest now destroys the window whose page called it, then keeps pumping for 200 ms before
    // answering.
    calls["nest"] = [&](const std::vector<Value>&) {
        w.reset();
        pumpFor(200);
        return Outcome::of(std::string("closed"));
    };
    auto closing = open(page("d.htm", ""));
    // Nest captures w by reference, so it is the d.htm window that gets closed. The assignment
    // also destroys the previous window that w held.
    w = std::move(closing);
    eval(*w->view, "setTimeout(function () { external.Nest() }, 0); 0");
    // w becomes null only when the Nest handler has run its reset.
    ASSERT_TRUE(waitFor([&] { return w == nullptr; }));
    // A predicate that is never true just pumps for 300 ms, so the handler's wait and its answer
    // to the closed window play out. The result is ignored.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(evalText(*other->view, "external.Echo('still')"), "still");
}

// A host evaluation with no handler waiting is exclusive. During a's 300 ms busy loop, neither the
// host's LoopTimer nor b's calls are served. Both resume afterwards.
TEST_F(BridgeTest, ExclusiveWaitHoldsHostTimersAndOtherPages) {
    int ticks = 0;
    LoopTimer timer(*loop);
    timer.setInterval(10);
    timer.setOnTimer([&] { ++ticks; });
    int otherCalls = 0;
    calls["record"] = [&](const std::vector<Value>&) {
        ++otherCalls;
        return Outcome::of(Undefined{});
    };
    auto a = open(page("a.htm", ""));
    auto b = open(page("b.htm", "<script>setInterval(function () { external.Record('b') }, 5)</script>"));
    // Both sources must be seen running first, so unchanged counts later mean they were held, not
    // that they never started.
    ASSERT_TRUE(waitFor([&] { return otherCalls > 0 && ticks > 0; }));
    const int ticksBefore = ticks, callsBefore = otherCalls;
    EXPECT_EQ(evalText(*a->view, "var t = Date.now(); while (Date.now() - t < 300) {} 'done'"), "done");
    EXPECT_EQ(ticks, ticksBefore);
    EXPECT_EQ(otherCalls, callsBefore);
    ASSERT_TRUE(waitFor([&] { return otherCalls > callsBefore && ticks > ticksBefore; }));
}

// While a is blocked in Nest, the handler runs script in a itself and in b, and the nested script
// calls the host again.
TEST_F(BridgeTest, HostRunsScriptInTheWaitingPageAndAnotherOneDuringACall) {
    calls["echo"] = [](const std::vector<Value>& a) { return Outcome::of(a.at(0)); };
    std::unique_ptr<PageWindow> a, b;
    calls["nest"] = [&](const std::vector<Value>&) {
        // The calling page is blocked in this call, yet runs script, which calls back in.
        Outcome inner = a->view->runScript("document.title = 'set'; external.Echo(7) + 1");
        // The last path segment of b's URL gives "b.htm".
        Outcome other = b->view->runScript("location.pathname.split('/').pop()");
        // If either run fails, the call fails instead of answering, so the expected text is not
        // produced.
        if (!inner.ok() || !other.ok()) return Outcome::fail(hresult::kFail, "nested script failed");
        return Outcome::of(std::to_string(std::get<int32_t>(inner.value)) + "|" +
                           std::get<std::string>(other.value));
    };
    a = open(page("a.htm", ""));
    b = open(page("b.htm", ""));
    EXPECT_EQ(evalText(*a->view, "external.Nest() + '|' + document.title"), "8|b.htm|set");
}

// An error in a nested run is reported in that run's Outcome, and the outer call still answers
// normally.
TEST_F(BridgeTest, ScriptErrorInANestedRunDoesNotLeakIntoTheCall) {
    std::string nestedError;
    std::unique_ptr<PageWindow> a;
    calls["nest"] = [&](const std::vector<Value>&) {
        Outcome o = a->view->runScript("undefinedFunction()");
        // With no error, nestedError stays empty and the find below reports npos, failing the
        // check.
        nestedError = o.error ? o.error->description : "";
        return Outcome::of(std::string("after"));
    };
    a = open(page("a.htm", ""));
    EXPECT_EQ(evalText(*a->view, "external.Nest()"), "after");
    EXPECT_NE(nestedError.find("undefinedFunction"), std::string::npos) << nestedError;
}

TEST_F(BridgeTest, WindowOpenWorksWhileTheHostWaitsForThePage) {
    calls["echo"] = [](const std::vector<Value>& a) { return Outcome::of(a.at(0)); };
    std::unique_ptr<PageWindow> a, child;
    calls["openchild"] = [&](const std::vector<Value>&) {
        // The Outcome of the nested run, the page's String of w !== null, is returned as the
        // handler's answer.
        return a->view->runScript("var w = window.open('child.htm'); String(w !== null)");
    };
    a = open(page("a.htm", ""));
    // Writes child.htm so that window.open('child.htm') finds it. The URL it returns is not used.
    page("child.htm", "<p>child</p>");
    // window.open in a asks onNewWindow for a view. Here that is a related window kept in child,
    // which must outlive the call.
    a->view->onNewWindow = [&](const std::string&) {
        child = openRelated(*a->view);
        return child->view.get();
    };
    EXPECT_EQ(evalText(*a->view, "external.OpenChild()"), "true");
    ASSERT_TRUE(child);
    // The new window loads and connects on its own after OpenChild has returned.
    ASSERT_TRUE(waitFor([&] { return child->documentsComplete > 0 && child->view->connected(); }));
    // "childchild" is the echoed text followed by the child's body text.
    EXPECT_EQ(evalText(*child->view, "external.Echo('child') + document.body.textContent"), "childchild");

    // Refusing a new window gives the page null.
    a->view->onNewWindow = [](const std::string&) { return nullptr; };
    // When onNewWindow returns nullptr, window.open gives the page null.
    EXPECT_EQ(evalText(*a->view, "String(window.open('child.htm'))"), "null");
}

// A window opened from inside a handler loads, runs script and calls the host while its opener is
// still blocked in that handler.
TEST_F(BridgeTest, IndependentViewLoadsAndCallsWhileItsOpenerIsBlocked) {
    calls["echo"] = [](const std::vector<Value>& a) { return Outcome::of(a.at(0)); };
    std::unique_ptr<PageWindow> child;
    calls["openchild"] = [&](const std::vector<Value>&) {
        // A modal child: the opener stays blocked in this call until the child answers.
        child = open(page("child.htm", "<p>child</p>"));
        // The child's Outcome is returned as is, so a receives the child's answer.
        return child->view->runScript("external.Echo('from child')");
    };
    auto a = open(page("a.htm", ""));
    EXPECT_EQ(evalText(*a->view, "external.OpenChild()"), "from child");
}

TEST_F(BridgeTest, AnotherWindowsDocumentIsReachedThroughTheHost) {
    std::unique_ptr<PageWindow> b;
    // b's document object is returned directly as the Outcome of the call.
    calls["getdocumentobject"] = [&](const std::vector<Value>&) { return b->view->documentObject(); };
    auto a = open(page("a.htm", ""));
    b = open(page("b.htm", "<title>B</title><p id=x>text of b</p>"));
    // b lives in another process: every access goes a -> host -> b.
    EXPECT_EQ(evalText(*a->view, "var d = external.GetDocumentObject();"
                                 "d.title + '|' + d.getElementById('x').textContent"),
              "B|text of b");
    // d is the global proxy from the previous evaluation, and it still reaches b. The write made
    // through it is seen by b's own script.
    eval(*a->view, "d.getElementById('x').textContent = 'changed'; 0");
    EXPECT_EQ(evalText(*b->view, "document.getElementById('x').textContent"), "changed");
}

// elementIdAt returns the id of the element at a point, or nullopt when that element has none.
TEST_F(BridgeTest, ElementUnderAPointIsFoundByItsId) {
    auto w = open(page("a.htm", "<div id=box style='position:absolute;left:0;top:0;width:50px;height:50px'></div>"
                                "<div style='position:absolute;left:0;top:60px;width:50px;height:50px'></div>"));
    const std::chrono::milliseconds timeout(5000);
    // (10, 10) falls in box, which covers 0–50 on both axes. (10, 70) falls in the second div,
    // which spans 60–110 vertically.
    EXPECT_EQ(w->view->elementIdAt(10, 10, timeout), std::optional<std::string>("box"));
    EXPECT_EQ(w->view->elementIdAt(10, 70, timeout), std::nullopt);  // an element without an id
}

// The handler writes to, reads and calls a page object passed in as an argument, while the page
// waits in the call.
TEST_F(BridgeTest, HostReadsAndWritesAPageObjectDuringACall) {
    calls["getscreensize"] = [](const std::vector<Value>& a) {
        auto obj = std::get<PageObjectPtr>(a.at(0));
        // The puts come first, so describe, called with this as s, reads 1024 and 768.5 and gives
        // "1024x768.5px".
        if (!obj->put("Width", int32_t{1024}).ok() || !obj->put("Height", 768.5).ok())
            return Outcome::fail(hresult::kFail, "put failed");
        Outcome name = obj->get("Name");
        Outcome described = obj->call("describe", {std::string("px")});
        // A missing property is not a failure: the Outcome is ok and its value's kind is
        // undefined.
        Outcome missing = obj->get("Missing");
        // A throwing page method comes back as a failed Outcome whose description is the thrown
        // Error's message.
        Outcome thrown = obj->call("explode", {});
        return Outcome::of(std::get<std::string>(name.value) + ":" + std::get<std::string>(described.value) + ":" +
                           kindOf(missing.value) + ":" + (thrown.ok() ? "" : thrown.error->description));
    };
    auto w = open(page("a.htm", ""));
    EXPECT_EQ(evalText(*w->view,
                       "var s = { Name: 'screen', describe: function (u) { return this.Width + 'x' + this.Height + u },"
                       " explode: function () { throw new Error('boom') } };"
                       "var r = external.GetScreenSize(s); s.Width + ',' + s.Height + ',' + r"),
              "1024,768.5,screen:1024x768.5px:undefined:boom");
}

// A small recordset: rows of (NAME, N), read late-bound as the office pages do.
class FakeRecordset final : public HostObject, public std::enable_shared_from_this<FakeRecordset> {
public:
    // One column of the current row. An empty member name, the default member, is a property and
    // reads the value.
    struct Field final : HostObject {
        std::string name;
        Value value;
        // None means the page sees the name as undefined. Property or Method decides how the
        // page's access is routed.
        Member member(const std::string& n) override {
            return n == "Name" || n == "Value" || n.empty() ? Member::Property : Member::None;
        }
        // Any name other than Name, the empty default included, reads the value.
        Outcome get(const std::string& n) override { return Outcome::of(n == "Name" ? Value(name) : value); }
        Outcome put(const std::string&, const Value&) override { return Outcome::fail(hresult::kFail, "read-only"); }
        Outcome call(const std::string&, const std::vector<Value>&) override {
            return Outcome::fail(hresult::kFail, "not a method");
        }
    };
    struct Fields final : HostObject {
        // Non-owning pointer back to the recordset that made this object.
        FakeRecordset* rs;
        explicit Fields(FakeRecordset* r) : rs(r) {}
        Member member(const std::string& n) override {
            if (n == "Count") return Member::Property;
            return n == "Item" || n.empty() ? Member::Method : Member::None;
        }
        // Answers 2 for every property read, which matches the two columns.
        Outcome get(const std::string&) override { return Outcome::of(int32_t{2}); }
        Outcome put(const std::string&, const Value&) override { return Outcome::fail(hresult::kFail, "read-only"); }
        // The name is ignored, so Item('NAME') and the default call Fields(0) both look up the
        // first argument. at throws when no argument is given.
        Outcome call(const std::string&, const std::vector<Value>& a) override { return rs->field(a.at(0)); }
    };

    // at is the current row, and the recordset is at EOF once at reaches rows.size(). filter is
    // stored and read back but selects nothing.
    std::vector<std::pair<std::string, int32_t>> rows{{"a", 1}, {"b", 2}};
    size_t at = 0;
    std::string filter;

    // Past the last row this fails with "BOF or EOF". Key 0 or "NAME" picks the name column, and
    // any other key the number. Example: with at == 1, key "N" gives a Field named N holding 2.
    Outcome field(const Value& key) {
        if (at >= rows.size()) return Outcome::fail(hresult::kFail, "BOF or EOF");
        auto f = std::make_shared<Field>();
        const bool first = key == Value(int32_t{0}) || key == Value(std::string("NAME"));
        f->name = first ? "NAME" : "N";
        f->value = first ? Value(rows[at].first) : Value(rows[at].second);
        return Outcome::of(HostObjectPtr(f));
    }
    Member member(const std::string& n) override {
        if (n == "EOF" || n == "RecordCount" || n == "Fields" || n == "Filter") return Member::Property;
        return n == "MoveNext" || n.empty() ? Member::Method : Member::None;
    }
    // Every name not matched below, Fields among them, gets a new Fields object, so two reads of
    // rs.Fields are distinct objects.
    Outcome get(const std::string& n) override {
        if (n == "EOF") return Outcome::of(at >= rows.size());
        if (n == "RecordCount") return Outcome::of(static_cast<int32_t>(rows.size()));
        if (n == "Filter") return Outcome::of(filter);
        return Outcome::of(HostObjectPtr(std::make_shared<Fields>(this)));
    }
    // Only Filter is writable. get throws if the page assigns something other than a string.
    Outcome put(const std::string& n, const Value& v) override {
        if (n != "Filter") return Outcome::fail(hresult::kFail, "read-only");
        filter = std::get<std::string>(v);
        return Outcome::of(Undefined{});
    }
    // MoveNext advances with no bound, so later field reads fail. Any other name, the default call
    // rs('N') included, returns the Value of the field named by the first argument.
    Outcome call(const std::string& n, const std::vector<Value>& a) override {
        if (n == "MoveNext") {
            ++at;
            return Outcome::of(Undefined{});
        }
        Outcome f = field(a.at(0));
        if (!f.ok()) return f;
        return std::get<HostObjectPtr>(f.value)->get("Value");
    }
};

// The page uses a host object through a proxy, and it comes back to the host as the same object.
// Handing out the same object again gives the page the same proxy, so === holds.
TEST_F(BridgeTest, HostObjectIsUsedThroughAProxyAndComesBackAsItself) {
    auto rs = std::make_shared<FakeRecordset>();
    calls["openrecordset"] = [&](const std::vector<Value>&) { return Outcome::of(HostObjectPtr(rs)); };
    calls["dispose"] = [&](const std::vector<Value>& a) {
        // get_if yields null when the argument is not a host object, and then Dispose answers
        // false.
        auto* h = std::get_if<HostObjectPtr>(&a.at(0));
        return Outcome::of(h && h->get() == rs.get());
    };
    auto w = open(page("a.htm", ""));
    EXPECT_EQ(evalText(*w->view,
                       "var rs = external.OpenRecordset(); var out = [];"
                       "var count = rs.RecordCount, fields = rs.Fields.Count, name = rs.Fields.Item('NAME').Name;"
                       "while (!rs.EOF) { out.push(rs.Fields(0).Value + '=' + rs('N')); rs.MoveNext(); }"
                       "rs.Filter = 'x > 1';"
                       "[out.join(';'), count, fields, name, typeof rs.Unknown, external.Dispose(rs),"
                       " external.OpenRecordset() === rs, rs.Filter].join('|')"),
              "a=1;b=2|2|2|NAME|undefined|true|true|x > 1");
    // After the loop at equals 2, so field fails and its description reaches the page's
    // e.description.
    EXPECT_EQ(evalText(*w->view, "try { rs.Fields(0); 'no' } catch (e) { e.description }"), "BOF or EOF");
    // Nope is None in member, so calling it throws in the page.
    EXPECT_EQ(evalText(*w->view, "try { rs.Nope(); 'no' } catch (e) { 'threw' }"), "threw");
}

// Only a weak pointer is kept, so expiry shows the bridge has dropped its hold once the holding
// document goes away.
TEST_F(BridgeTest, HostObjectsHeldByADocumentAreReleasedWhenItGoes) {
    std::weak_ptr<FakeRecordset> watched;
    calls["openrecordset"] = [&](const std::vector<Value>&) {
        auto rs = std::make_shared<FakeRecordset>();
        watched = rs;
        return Outcome::of(HostObjectPtr(rs));
    };
    auto w = open(page("a.htm", ""));
    // A host object shows in the page with typeof "function".
    EXPECT_EQ(evalText(*w->view, "window.kept = external.OpenRecordset(); typeof window.kept"), "function");
    EXPECT_FALSE(watched.expired());
    w->view->navigate(page("b.htm", ""));
    EXPECT_TRUE(waitFor([&] { return watched.expired(); }));

    // An iframe taken out of its page gives back what its document held.
    watched.reset();
    // Only writes inner.htm. The iframe in c.htm loads it.
    page("inner.htm", "<script>window.kept = external.OpenRecordset()</script>");
    auto framed = open(page("c.htm", "<iframe id=f src='inner.htm'></iframe>"));
    ASSERT_TRUE(waitFor([&] { return !watched.expired(); }));
    eval(*framed->view, "document.getElementById('f').remove(); 0");
    EXPECT_TRUE(waitFor([&] { return watched.expired(); }));
}

// Recordsets keep arriving intact over 100 rounds of 20 calls, while page allocation forces
// collections and proxies from earlier rounds are finalised.
TEST_F(BridgeTest, HostObjectsKeepArrivingWhileThePageCollectsGarbage) {
    std::vector<std::weak_ptr<FakeRecordset>> made;
    calls["openrecordset"] = [&](const std::vector<Value>&) {
        auto rs = std::make_shared<FakeRecordset>();
        made.push_back(rs);
        return Outcome::of(HostObjectPtr(rs));
    };
    calls["dispose"] = [&](const std::vector<Value>& a) {
        return Outcome::of(std::holds_alternative<HostObjectPtr>(a.at(0)));
    };
    // How many of the recordsets made so far the host still holds.
    auto live = [&] {
        return std::count_if(made.begin(), made.end(), [](const auto& w) { return !w.expired(); });
    };
    auto w = open(page("a.htm", "<script>"
                                "function poll(n) { var got = 0;"
                                "  for (var i = 0; i < n; ++i) { var rs = external.OpenRecordset();"
                                "    if (typeof rs !== 'function') continue;"
                                "    var names = ''; while (!rs.EOF) { names += rs('NAME'); rs.MoveNext(); }"
                                "    if (names === 'ab' && external.Dispose(rs) === true) ++got; }"
                                "  return got; }"
                                "function garbage() { var keep = []; for (var i = 0; i < 100000; ++i)"
                                "  keep.push({ i: i, s: 'x' + i }); return keep.length; }"
                                "</script>"));
    // Collections forced by the page's own allocation, with the finalisers of
    // earlier rounds running between and during rounds.
    for (int round = 0; round < 100; ++round) {
        // poll counts a recordset only if it arrived as a function, read "ab" over both rows and
        // came back to Dispose as a host object, so every round must count 20.
        ASSERT_EQ(std::get<int32_t>(eval(*w->view, "poll(20)")), 20) << "round " << round;
        eval(*w->view, "garbage()");
        // A never-true predicate pumps 20 ms every fifth round and 1 ms otherwise, which gives
        // finalisers time between rounds.
        waitFor([] { return false; }, round % 5 == 0 ? 20 : 1);
    }
    // What the page no longer holds is dropped by the host too.
    EXPECT_TRUE(waitFor([&] {
        eval(*w->view, "garbage()");
        waitFor([] { return false; }, 20);
        // Keeps allocating and pumping until fewer than 20 of the recordsets made are held, for up
        // to 30 seconds.
        return live() < 20;
    }, 30000)) << live() << " of " << made.size() << " still held";
    // Whatever is still referenced keeps working.
    EXPECT_EQ(evalText(*w->view, "window.kept = external.OpenRecordset(); String(kept('NAME'))"), "a");
    eval(*w->view, "garbage()");
    waitFor([] { return false; }, 50);
    // After another collection the kept proxy still works: MoveNext reaches row 1 and Fields.Count
    // is 2, giving "b2".
    EXPECT_EQ(evalText(*w->view, "kept.MoveNext(); String(kept('NAME')) + kept.Fields.Count"), "b2");
}

// Page functions the host keeps past their document's life fail when called, instead of running or
// answering undefined.
TEST_F(BridgeTest, HostObjectForADocumentThatHasGoneIsAFailureNotUndefined) {
    std::vector<std::weak_ptr<FakeRecordset>> made;
    auto fresh = [&] {
        auto rs = std::make_shared<FakeRecordset>();
        made.push_back(rs);
        return HostObjectPtr(rs);
    };
    calls["openrecordset"] = [&](const std::vector<Value>&) { return Outcome::of(fresh()); };
    std::vector<PageObjectPtr> kept;
    calls["record"] = [&](const std::vector<Value>& a) {
        kept.push_back(std::get<PageObjectPtr>(a.at(0)));
        return Outcome::of(Undefined{});
    };
    // The host keeps a callback and the page's own method past the page's document.
    auto w = open(page("a.htm", "<script>external.Record(function (rs) { return typeof rs });"
                                "external.Record(external.OpenRecordset)</script>"));
    // The first kept object is the callback and the second is the old document's OpenRecordset
    // method.
    ASSERT_TRUE(waitFor([&] { return kept.size() == 2; }));
    w->view->navigate(page("b.htm", ""));
    ASSERT_TRUE(waitFor([&] { return w->documentsComplete > 1; }));

    const std::string refused = "The host object cannot be handed to this page.";
    // An empty member name calls the function itself. Both host objects are refused before the
    // callback runs.
    Outcome intoCallback = kept[0]->call({}, {fresh(), fresh()});
    ASSERT_FALSE(intoCallback.ok());
    EXPECT_EQ(intoCallback.error->description, refused);
    // The old document's own call: its script sees the failure as an exception, and the
    // call reaches nothing of the page's new document.
    Outcome fromOldDocument = kept[1]->call({}, {});
    ASSERT_FALSE(fromOldDocument.ok());
    EXPECT_EQ(fromOldDocument.error->description, "The document has gone.");
    // No delivery is held for a document that never got it.
    EXPECT_EQ(made.size(), 2u);
    // The refused recordsets are not kept anywhere, so both expire.
    EXPECT_TRUE(waitFor([&] {
        return std::all_of(made.begin(), made.end(), [](const auto& m) { return m.expired(); });
    }));
}

// A call whose document goes away while it waits fails in that document's script, the recordset it
// answers with is dropped, and the old script can no longer call the host.
TEST_F(BridgeTest, ACallWaitingWhenItsDocumentGoesEndsThereAndReachesNothingLater) {
    std::vector<PageObjectPtr> kept;
    calls["record"] = [&](const std::vector<Value>& a) {
        kept.push_back(std::get<PageObjectPtr>(a.at(0)));
        return Outcome::of(Undefined{});
    };
    std::vector<std::string> echoed;
    calls["echo"] = [&](const std::vector<Value>& a) {
        echoed.push_back(std::get<std::string>(a.at(0)));
        return Outcome::of(a.at(0));
    };
    std::weak_ptr<FakeRecordset> answered;
    int answers = 0;
    std::unique_ptr<PageWindow> w;
    // A data call that waits on a worker while the page goes elsewhere (or its window
    // closes); its answer is a recordset.
    std::function<void()> meanwhile;
    // Pumps for 300 ms, then runs meanwhile, which navigates or closes the window, then answers
    // with a fresh recordset.
    calls["openrecordset"] = [&](const std::vector<Value>&) {
        const gint64 end = g_get_monotonic_time() + 300000;
        loop->waitPumping([&] { return g_get_monotonic_time() > end; }, 10);
        meanwhile();
        auto rs = std::make_shared<FakeRecordset>();
        answered = rs;
        ++answers;
        return Outcome::of(HostObjectPtr(rs));
    };
    // The old document's own global, not the window (which shows the new document by then).
    const std::string waiting = page("a.htm", "<script>var outcome = 'waiting', rs;"
                                              "external.Record(function () { return outcome });"
                                              "function go() {"
                                              " try { rs = external.OpenRecordset(); outcome = 'answered' }"
                                              " catch (e) { outcome = 'failed: ' + e.message }"
                                              " try { external.Echo('from the old document'); outcome += ', called' }"
                                              " catch (e) { outcome += ', refused' } }</script>");
    // waiting holds the URL, which the second half loads again.
    w = open(waiting);
    // Set only now because it uses w. The handler runs it only when go calls.
    meanwhile = [&] {
        const int loads = w->documentsComplete;
        w->view->navigate(page("b.htm", "<p>b</p>"));
        loop->waitPumping([&] { return w->documentsComplete > loads; }, 10);
    };
    // go runs from a page timer, so the host is not waiting on this script while the page moves
    // on.
    eval(*w->view, "setTimeout(go, 0); 0");
    // answers == 1 means the handler finished, and documentsComplete > 1 means b.htm loaded.
    ASSERT_TRUE(waitFor([&] { return answers == 1 && w->documentsComplete > 1; }));
    ASSERT_TRUE(waitFor([&] {
        // The kept callback reads the old document's global outcome. The wait ends once go has
        // written something other than "waiting".
        Outcome o = kept.at(0)->call({}, {});
        return o.ok() && o.value != Value(std::string("waiting"));
    }));
    // The recordset answer became the exception "The document has gone." in the old script, and
    // its later Echo was refused.
    EXPECT_EQ(std::get<std::string>(kept[0]->call({}, {}).value), "failed: The document has gone., refused");
    // The refused Echo never reached the echo handler.
    EXPECT_TRUE(echoed.empty());
    EXPECT_EQ(evalText(*w->view, "external.Echo('new') + document.body.textContent"), "newb");
    EXPECT_TRUE(waitFor([&] { return answered.expired(); }));

    // A window sharing its process with another one closes while the call waits: nothing
    // holds the recordset its answer brings.
    auto other = open(page("c.htm", ""));
    // Opened related to other, so the two windows share a process.
    w = openRelated(*other->view);
    w->view->navigate(waiting);
    ASSERT_TRUE(waitFor([&] { return w->documentsComplete > 0 && w->view->connected(); }));
    // This time the window is closed before the wait continues, and the answer arrives after it is
    // gone.
    meanwhile = [&] {
        w.reset();
        const gint64 end = g_get_monotonic_time() + 300000;
        loop->waitPumping([&] { return g_get_monotonic_time() > end; }, 10);
    };
    eval(*w->view, "setTimeout(go, 0); 0");
    // answers == 2 means the handler ran to the end despite the closed window.
    ASSERT_TRUE(waitFor([&] { return answers == 2; }));
    EXPECT_TRUE(waitFor([&] { return answered.expired(); }));
    // The other window in the same process still reaches the host.
    EXPECT_EQ(evalText(*other->view, "external.Echo('still')"), "still");
}

// A process killed during an exclusive runScript ends that request with kDisconnected well before
// its timeout, reports the death through onProcessEnded, and comes back on reload.
TEST_F(BridgeTest, KilledProcessFailsThePendingRequestAndThePageCanReload) {
    calls["echo"] = [](const std::vector<Value>& a) { return Outcome::of(a.at(0)); };
    auto w = open(page("a.htm", ""));
    bool ended = false;
    w->view->onProcessEnded = [&](ProcessEnd) { ended = true; };
    // A plain GLib timer, not one of the host's: it runs during the exclusive wait.
    BrowserView* view = w->view.get();
    // The lambda captures nothing, so it converts to a GLib callback. Returning G_SOURCE_REMOVE
    // makes it fire once, at 300 ms. view stays valid because w lives to the end of the test.
    g_timeout_add(300, [](gpointer v) -> gboolean {
        static_cast<BrowserView*>(v)->terminateProcess();
        return G_SOURCE_REMOVE;
    }, view);
    const gint64 start = g_get_monotonic_time();
    Outcome o = w->view->runScript("for (;;) {}", std::chrono::milliseconds(20000));
    // Under 10 seconds shows the kill, not the 20 second timeout, ended the wait.
    EXPECT_LT(g_get_monotonic_time() - start, 10 * G_USEC_PER_SEC);
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error->number, hresult::kDisconnected);
    ASSERT_TRUE(waitFor([&] { return ended; }));

    const int loads = w->documentsComplete;
    w->view->reload();
    ASSERT_TRUE(waitFor([&] { return w->documentsComplete > loads && w->view->connected(); }));
    EXPECT_EQ(evalText(*w->view, "external.Echo('again')"), "again");
}

// The handler kills the process of the page that is calling it, waits for the death, and then
// finds the dead view refusing new script. The host is still usable after a reload.
TEST_F(BridgeTest, ProcessDyingWhileTheHostAnswersItsCallLeavesTheHostUsable) {
    std::unique_ptr<PageWindow> w;
    bool ended = false;
    calls["echo"] = [](const std::vector<Value>& a) { return Outcome::of(a.at(0)); };
    calls["pump"] = [&](const std::vector<Value>&) {
        w->view->terminateProcess();
        const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        // ended is set by onProcessEnded. The deadline ends the wait after 10 seconds if the death
        // is never reported.
        loop->waitPumping([&] { return ended || g_get_monotonic_time() > deadline; }, 10);
        // The caller is gone; the answer has nowhere to go.
        Outcome late = w->view->runScript("1");
        return Outcome::of(std::string(late.ok() ? "reached" : "refused"));
    };
    w = open(page("a.htm", "<script>function go() { window.answer = external.Pump() }</script>"));
    // Installed before go runs, because go starts only from the timer set below.
    w->view->onProcessEnded = [&](ProcessEnd) { ended = true; };
    eval(*w->view, "setTimeout(go, 0); 0");
    ASSERT_TRUE(waitFor([&] { return ended; }));
    const int loads = w->documentsComplete;
    w->view->reload();
    ASSERT_TRUE(waitFor([&] { return w->documentsComplete > loads && w->view->connected(); }));
    EXPECT_EQ(evalText(*w->view, "external.Echo('alive')"), "alive");
}

// The factory gives each document its own handler, and each handler has its own counter.
TEST_F(BridgeTest, ReloadGivesTheDocumentANewHandler) {
    int created = 0;
    auto w = open(page("a.htm", ""));
    w->view->setExternalFactory([&] {
        ++created;
        auto counter = std::make_shared<int>(0);
        // counter is shared only by that one handler's nop, so it counts the calls of one
        // document.
        return std::make_shared<TableExternal>(std::map<std::string, TableExternal::Fn>{
            {"nop", [counter](const std::vector<Value>&) { return Outcome::of(++*counter); }}});
    });
    // The two calls in one document give 2, and created is 1, so the open document's handler came
    // from this factory.
    EXPECT_EQ(std::get<int32_t>(eval(*w->view, "external.Nop(); external.Nop()")), 2);
    EXPECT_EQ(created, 1);
    w->view->reload();
    ASSERT_TRUE(waitFor([&] { return w->documentsComplete > 1 && w->view->connected(); }));
    // The reloaded document gets a new handler whose counter starts again, giving 1, and created
    // rises to 2.
    EXPECT_EQ(std::get<int32_t>(eval(*w->view, "external.Nop()")), 1);
    EXPECT_EQ(created, 2);
}

// 6 MiB of 'x' plus one non-ASCII character go in, and twice that comes back. In UTF-16 units the
// expected length is 2 × 6291457 = 12582914.
TEST_F(BridgeTest, LargeValuesCrossInBothDirections) {
    calls["echo"] = [](const std::vector<Value>& a) {
        std::string s = std::get<std::string>(a.at(0));
        return Outcome::of(s + s);  // twice as large on the way back
    };
    auto w = open(page("a.htm", ""));
    EXPECT_EQ(evalText(*w->view, "var big = 'x'.repeat(6 * 1024 * 1024) + '中';"
                                 "var back = external.Echo(big); back.length + '|' + (back === big + big)"),
              std::to_string(2 * (6 * 1024 * 1024 + 1)) + "|true");
}

// A page outside the allowed folder gets no external, even when it is reached through a link
// inside the allowed folder, and the host cannot push script into it.
TEST_F(BridgeTest, DisallowedOriginSeesNoExternal) {
    calls["echo"] = [](const std::vector<Value>& a) { return Outcome::of(a.at(0)); };
    const std::string outside = page("b.htm", "", /*allowed=*/false);
    // A folder of the allowed one that is a symbolic link to a folder outside it.
    ASSERT_EQ(symlink(otherDir.c_str(), (appDir + "linked").c_str()), 0);
    // Keeps the URL up to "/other/" and appends the app folder's link, so it names the same b.htm
    // through the link. This holds only if the app folder sits next to other.
    const std::string linked = outside.substr(0, outside.find("/other/")) + "/app/linked/b.htm";
    for (const std::string& url : {outside, linked}) {
        auto w = open(url);
        // The page sees external neither as a property nor as a name in window.
        EXPECT_EQ(evalText(*w->view, "typeof window.external + ('external' in window)"), "undefinedfalse") << url;
        // Nor does the host push anything into it.
        EXPECT_FALSE(w->view->pushScript("1").ok()) << url;
    }
}

}  // namespace
}  // namespace platform::browser::testing
