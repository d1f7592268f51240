// A page's road through the real engine in a private X server: a query on the office
// database as a JSON fragment, a toast, and a modal child window that returns a result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/app/host_session.h"
#include "host/windows/form_child.h"
#include "host/windows/form_main.h"
#include "platform/ado/tests/temp_database.h"
#include "platform/testdesktop/desktop_session.h"
#include "platform/eventloop/glib_event_loop.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;

std::string sourceFile(const std::string& relative) {
    std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/" + relative);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PageRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop = std::make_unique<platform::testing::DesktopSession>();
        ASSERT_TRUE(platform::browser::initToolkit());
    }
    static void TearDownTestSuite() { desktop.reset(); }

    void SetUp() override {
        ::setenv("HALVANE_REGISTRY_FILE", (fs::path(desktop->scratchDir()) / "registry").c_str(), 1);
        folder = fs::path(desktop->scratchDir()) / "road" / "";
        fs::create_directories(folder);
        fs::copy(fs::path(HALVANE_SOURCE_DIR) / "host/app/tests/pages", folder / "web", fs::copy_options::recursive);
        std::ofstream(folder / "config.ini") << "[URL]\nPATH=.\\web\\\nPAGE=office.htm\n\n"
                                                "[FORM]\nPOSITION=1\nWIDTH=800\nHEIGHT=500\n\n"
                                                "[Data]\nType=access\nPath=CTI002.mdb\n";
        fs::copy_file(db.path(), folder / "CTI002.mdb");
        loop = std::make_unique<platform::GlibEventLoop>();
        session = std::make_unique<HostSession>(*loop, folder, ReadConfig(folder));
        app().Start();
    }
    void TearDown() override {
        session.reset();
        loop.reset();
        fs::remove_all(folder);
    }

    HalvaneApp& app() { return session->app(); }
    bool waitFor(const std::function<bool()>& done, int64_t timeoutMs = 20000) {
        const int64_t end = loop->now() + timeoutMs;
        loop->waitPumping([&] { return done() || loop->now() > end; }, 10);
        return done();
    }
    bool pageHolds(const std::string& condition) {
        try {
            app().FormMain().ScriptCall("if (!(" + condition + ")) throw new Error('not yet');", "javascript");
            return true;
        } catch (const ScriptCallError&) {
            return false;
        }
    }

    static inline std::unique_ptr<platform::testing::DesktopSession> desktop;
    platform::ado::testing::TempDatabase db{sourceFile("demo/db/schema.sql") + sourceFile("demo/db/seed.sql")};
    fs::path folder;
    std::unique_ptr<platform::GlibEventLoop> loop;
    std::unique_ptr<HostSession> session;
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
