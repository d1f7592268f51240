// window.external answered by an automation object, seen from a real page.
#include <gtest/gtest.h>

#include "platform/browser/dispatch_adapter.h"
#include "platform/browser/tests/page_fixture.h"
#include "platform/browser/tests/shelf_object.h"

namespace platform::browser::testing {
namespace {

class DispatchPageTest : public PageTest {
protected:
    std::unique_ptr<PageWindow> openWithShelf() {
        auto w = open(page("a.htm", ""));
        w->view->setExternalFactory([this] {
            return makeDispatchExternal(com::ComPtr<com::IDispatch>(shelf.get()), marshaller);
        });
        return w;
    }
    std::shared_ptr<DispatchMarshaller> marshaller = std::make_shared<DispatchMarshaller>();
    com::ComPtr<Shelf> shelf = Shelf::create();
};

TEST_F(DispatchPageTest, PageCallsAnAutomationObject) {
    auto w = openWithShelf();
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"external.echo('中文')", "中文"},
        {"String(external.ADD('2', 3))", "5"},
        {"var s = {}; external.GetScreenSize(s); s.Width + 'x' + s.Height", "1024x768"},
        {"try { external.Fail('no disk'); '' } catch (e) { e.number + ' ' + e.description }",
         "-2147024809 no disk"},
        {"try { external.Crash(); '' } catch (e) { e.number + ' ' + e.message }", "-2147418113 灾难性故障"},
        {"try { external.Add(1); '' } catch (e) { String(e.number) }", "-2147352562"},
        {"var o = external.Self(); o.Title = 'shelf'; o.Title + o.Item(4) + o.Add(1, 2)", "shelf403"},
        {"String(external.Self() === external.Self())", "true"},
        {"var p = {}; String(external.Echo(p) === p)", "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(evalText(*w->view, c.script), c.expected) << c.script;
}

TEST_F(DispatchPageTest, HostReadsPageObjectsAsThePagesOwnConversionsDo) {
    auto w = openWithShelf();
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"external.TextOf(['ID|a|column', 'NAME|b|column', 3])", "ID|a|column,NAME|b|column,3"},
        {"external.TextOf([[1, 2], [], null, 'x'])", "1,2,,,x"},
        {"'[' + external.TextOf([]) + ']'", "[]"},
        {"external.TextOf(new String('中文'))", "中文"},
        {"external.TextOf({ toString: function () { return 'own' } })", "own"},
        {"external.TextOf({})", "[object Object]"},
        {"String(external.NumberOf([5]))", "5"},
        {"String(external.NumberOf(new Number(2.5)))", "2.5"},
        {"String(external.NumberOf({ valueOf: function () { return 7 } }))", "7"},
        {"String(external.NumberOf('12'))", "12"},
        {"try { external.NumberOf([1, 2]); 'converted' } catch (e) { 'refused' }", "refused"},
        {"var d = new Date(86400000); var e = external.Echo(d);"
         " String(e instanceof Date && e !== d && e.getTime() === d.getTime())", "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(evalText(*w->view, c.script), c.expected) << c.script;
}

}  // namespace
}  // namespace platform::browser::testing
