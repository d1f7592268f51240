// A page's road through the real engine in a private X server: a query on the office
// database as a JSON fragment, a toast, and a modal child window that returns a result.
#include "host/app/tests/program_fixture.h"

namespace halvane {
namespace {

class PageRoad : public testing::ProgramTest {
protected:
    void SetUp() override { StartProgram(); }
    bool pageHolds(const std::string& condition) { return ProgramTest::pageHolds(app().FormMain(), condition); }
};

TEST_F(PageRoad, AQueryAToastAndAModalChildFromAPage) {
    ASSERT_TRUE(waitFor([&] { return pageHolds("window.loaded === true"); }));
    EXPECT_TRUE(pageHolds("document.getElementById('customers').rows.length === 3"));
    EXPECT_TRUE(pageHolds("document.getElementById('customers').rows[1].cells[1].textContent === '杭州远帆贸易有限公司'"));

    app().FormMain().ScriptCall("showHint();", "javascript");
    EXPECT_EQ(app().Notifications().liveCount(), 1u);
    EXPECT_TRUE(waitFor([&] { return app().Notifications().liveCount() == 0; }));

    // The page's own event starts the modal child; its call returns once the child has closed.
    app().FormMain().ScriptCall("setTimeout(pickCustomer, 0);", "javascript");
    ASSERT_TRUE(waitFor([&] { return pageHolds("window.modalResult !== null"); }));
    EXPECT_TRUE(pageHolds("window.modalResult === '客户 2'"));
    EXPECT_TRUE(waitFor([&] { return app().ChildForm(0) == nullptr; }));
}

TEST_F(PageRoad, RecordsetsAndSavesThroughPageObjects) {
    ASSERT_TRUE(waitFor([&] { return pageHolds("window.loaded === true"); }));
    // A recordset walked through its proxy, then closed.
    EXPECT_TRUE(pageHolds(
        "(function(){var rs=external.DataHelper_selectSql('select NAME from T_COMPANY order by COMPANY_ID','');"
        "var names=[];while(!rs.EOF){names.push(String(rs.Fields('NAME').Value));rs.MoveNext();}"
        "external.DataHelper_Dispose(rs);"
        "return names.join('|')==='杭州远帆贸易有限公司|Northwind Traders';})()"));
    // An order with one detail row: both saved, the new ids in the page's IDGroup object.
    EXPECT_TRUE(pageHolds(
        "(function(){var e={TableName:'T_ORDER',"
        "FieldXML:\"<m id='T_ORDER' KeyField='ID'><r><NO DataType='ftString' iscolumn='true'>SO-9</NO></r></m>\","
        "ItemEntityFieldXML:\"<items><i id='T_LINE' KeyField='ID' action='insert' index='0'><r>"
        "<LinkField Field='ORDER_ID' LinkColumn='ID' LinkTable='T_ORDER'/>"
        "<ORDER_ID DataType='ftInteger' iscolumn='true'>0</ORDER_ID>"
        "<ITEM DataType='ftString' iscolumn='true'>Pen</ITEM></r></i></items>\"};"
        "var g={IDGroup:''};var ok=external.DataHelper_insert(e,g);"
        "window.savedIds=g.IDGroup;return ok===true;})()"));
    EXPECT_TRUE(pageHolds("/^T_ORDER\\*\\d+\\*-1\\|T_LINE\\*\\d+\\*0\\|$/.test(window.savedIds)"));
}

TEST_F(PageRoad, AScriptTimerPollsMessagesIntoThePage) {
    ASSERT_TRUE(waitFor([&] { return pageHolds("window.loaded === true"); }));
    app().FormMain().ScriptCall("external.RegCBTimer(-1, 0, 1, 'ee_getprivatemessage');", "javascript");
    ASSERT_TRUE(waitFor([&] { return pageHolds("window.polled !== null"); }));
    EXPECT_TRUE(pageHolds("window.polled.indexOf('早上好，今天的会议改到十点。') >= 0"));
}

}  // namespace
}  // namespace halvane
