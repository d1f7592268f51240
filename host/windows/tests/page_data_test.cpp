// The data members and the polling script timers as a page reaches them: the program's
// shared connection on a copy of the demo database, results in the page's own values.
#include <fstream>

#include "host/windows/tests/app_fixture.h"
#include "platform/ado/tests/temp_database.h"

namespace halvane::testing {
namespace {

using browser::Value;

// Reads a whole file relative to HALVANE_SOURCE_DIR, so the test database is built from the schema
// and seed files kept in the source tree.
std::string sourceFile(const std::string& relative) {
    std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/" + relative);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PageData : public AppFixture {
protected:
    // Replaces the fixture's app with one that is given a function returning the temp database's
    // connection string. The main page's document is loaded so that the page's script object
    // exists before any call.
    void SetUp() override {
        config.DriveRoots = {{'Z', "/"}};
        app = std::make_unique<HalvaneApp>(loop, desktop, "/opt/h/", config, [this] { return db.jetString(); });
        app->Start();
        mainPage().loadDocument();
    }
    // As a member, db is built before SetUp runs. The schema and the seed are joined into one
    // script.
    platform::ado::testing::TempDatabase db{sourceFile("demo/db/schema.sql") + sourceFile("demo/db/seed.sql")};
};

TEST_F(PageData, QueriesAndSavesAnswerInPageValues) {
    // The JSON text carries each field as a "name":"value" pair, which is searched for directly.
    browser::Outcome json = mainPage().call("DataHelper_selectJson", {std::string("select USER_NAME from T_USER where USER_ID=3")});
    ASSERT_TRUE(json.ok()) << json.error->description;
    EXPECT_NE(std::get<std::string>(json.value).find("\"USER_NAME\":\"王芳\""), std::string::npos);

    // A recordset leaves as a host object the page can walk and hand back to be closed.
    browser::Outcome rows = mainPage().call("DataHelper_selectSql", {std::string("select * from T_USER"), std::string("")});
    ASSERT_TRUE(rows.ok());
    auto* recordset = std::get_if<browser::HostObjectPtr>(&rows.value);
    ASSERT_TRUE(recordset && *recordset);
    EXPECT_EQ((*recordset)->get("RecordCount").value, Value(int32_t{5}));
    EXPECT_TRUE(mainPage().call("DataHelper_Dispose", {rows.value}).ok());
    // Disposing the same recordset a second time fails with E_UNEXPECTED.
    browser::Outcome again = mainPage().call("DataHelper_Dispose", {rows.value});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error->number, static_cast<int32_t>(com::E_UNEXPECTED));

    // A query against a missing table gives Null instead of an error, while execSql on a missing
    // table fails with E_UNEXPECTED.
    EXPECT_EQ(mainPage().call("DataHelper_getTable", {std::string("select * from NO_SUCH")}).value, Value(browser::Null{}));
    EXPECT_EQ(mainPage().call("execSql", {std::string("update T_USER set SEX='N' where USER_ID=4")}).value, Value(true));
    EXPECT_EQ(db.query("select SEX from T_USER where USER_ID=4"), "N");
    browser::Outcome failing = mainPage().call("execSql", {std::string("update NO_SUCH set A=1")});
    ASSERT_FALSE(failing.ok());
    EXPECT_EQ(failing.error->number, static_cast<int32_t>(com::E_UNEXPECTED));

    // The entity is a page object with the table name and the field XML. The insert writes its
    // result back into the second object's IDGroup, where the 3 is the new key, matching the row
    // read with COMPANY_ID=3.
    auto entity = std::make_shared<FakePageObject>(std::map<std::string, Value>{
        {"TableName", std::string("T_COMPANY")},
        {"FieldXML", std::string("<m id='T_COMPANY' KeyField='COMPANY_ID'><r>"
                                 "<NAME DataType='ftString' iscolumn='true'>新客户</NAME></r></m>")},
        {"ItemEntityFieldXML", std::string("<items/>")}});
    auto idGroup = std::make_shared<FakePageObject>();
    browser::Outcome saved =
        mainPage().call("DataHelper_insert", {browser::PageObjectPtr(entity), browser::PageObjectPtr(idGroup)});
    ASSERT_TRUE(saved.ok()) << saved.error->description;
    EXPECT_EQ(saved.value, Value(true));
    EXPECT_EQ(idGroup->values["IDGroup"], Value(std::string("T_COMPANY*3*-1|")));
    EXPECT_EQ(db.query("select NAME from T_COMPANY where COMPANY_ID=3"), "新客户");
}

TEST_F(PageData, ScriptTimersPollIntoTheirWindowsPage) {
    // The polling actions read these element values through elementValue; myidvalue 5 is the UID
    // whose row is checked below.
    mainPage().values = {{"myidvalue", "5"}, {"rid", "3"}, {"sid", "1"}};
    struct Case {
        int32_t formIdx, idx, interSec;
        std::string name;
        bool set;
    };
    // Action names match regardless of case. An unknown action, a form index that names no window,
    // and slot 150 all leave no timer set.
    const Case cases[] = {
        {-1, 0, 1, "ee_updateuserstate", true},
        {-1, 1, 1, "EE_GetPrivateMessage", true},
        {-1, 2, 1, "EE_NoSuchAction", false},
        {-5, 3, 1, "EE_UpdateUserState", false},  // names no window
        {-1, 150, 1, "EE_UpdateUserState", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(mainPage().call("RegCBTimer", {c.formIdx, c.idx, c.interSec, c.name}).ok()) << c.name;
        // The slot check is skipped for indexes at or above kSlots, where slot() has no entry to
        // read.
        if (c.idx < ScriptTimers::kSlots) EXPECT_EQ(app->Timers().slot(c.idx).InterSec != 0, c.set) << c.name;
    }
    loop.advance(2000);
    // After 2000 ms the state action has written LEAVETIME for user 5, and the message action has
    // pushed a showNewMsg call carrying the expected text.
    EXPECT_NE(db.query("select LEAVETIME from ZELVO_STATUS where UID=5"), "");
    const std::vector<std::string> texts = scriptTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front().rfind("showNewMsg('", 0), 0u);
    EXPECT_NE(texts.front().find("早上好"), std::string::npos);

    // A page without the element: the error ends the tick and is reported, not fatal.
    mainPage().values.erase("rid");
    const size_t boxes = desktop.boxes.calls().size();
    loop.advance(2000);
    EXPECT_GT(desktop.boxes.calls().size(), boxes);
    // Registering the slot again with interval 0 switches it off.
    ASSERT_TRUE(mainPage().call("RegCBTimer", {-1, 1, 0, std::string("EE_GetPrivateMessage")}).ok());
    EXPECT_EQ(app->Timers().slot(1).InterSec, 0);
}

TEST_F(PageData, TheHiddenTestFormQueriesTheSharedConnection) {
    // Form3 is built hidden at 870 by 500. Its buttons use the shared connection.
    const ModelWindow& form = app->Form3().Model();
    EXPECT_FALSE(form.visible);
    EXPECT_EQ(std::pair(form.width, form.height), std::pair(870, 500));
    app->Form3().Button1Click();
    app->Form3().Button2Click();
    // Without a database the buttons fail quietly, as OpenSql does.
    FakeDesktop other;
    // A host built without a connection function; its buttons are expected to return without
    // throwing.
    HalvaneApp bare(loop, other, "/opt/h/", config);
    bare.Form3().Button1Click();
    bare.Form3().Button2Click();
}

}  // namespace
}  // namespace halvane::testing
