// The ODBC program's composition: the Access string goes to the driver manager, and a
// page's query runs through it (unixODBC with the SQLite driver, in a private odbcinst.ini).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "host/app/host_session.h"
#include "host/windows/tests/app_fixture.h"
#include "platform/ado/tests/temp_database.h"

namespace halvane::testing {
namespace {

// Reads a file given relative to the source tree; a missing file yields an empty string.
std::string sourceFile(const std::string& relative) {
    std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/" + relative);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// SetUp writes a private odbcinst.ini that maps the Access driver name to the SQLite ODBC driver,
// plus an empty odbc.ini. It points ODBCSYSINI and ODBCINI at them, so unixODBC resolves that
// driver name from this folder for the rest of the process.
class OdbcProgram : public AppFixture {
protected:
    void SetUp() override {
        const std::string ini = folder.dir().string();
        std::ofstream(ini + "/odbcinst.ini") << "[Microsoft Access Driver (*.mdb)]\nDriver=" SQLITE_ODBC_DRIVER "\n";
        std::ofstream(ini + "/odbc.ini") << "";
        setenv("ODBCSYSINI", ini.c_str(), 1);
        setenv("ODBCINI", (ini + "/odbc.ini").c_str(), 1);
    }
    // Used only for its directory, which holds the two ini files; db is built from the demo schema
    // followed by its seed rows.
    platform::ado::testing::TempDatabase folder;
    platform::ado::testing::TempDatabase db{sourceFile("demo/db/schema.sql") + sourceFile("demo/db/seed.sql")};
};

TEST_F(OdbcProgram, TheAccessDatabaseOpensThroughTheDriverManager) {
    const std::filesystem::path appFolder = "/opt/h/";
    // A relative DatabasePath is joined onto the app folder: "/opt/h/" plus "CTI002.mdb" gives
    // DBQ=/opt/h/CTI002.mdb.
    config.DriveRoots = {{'Z', "/"}};
    config.DatabasePath = "CTI002.mdb";
    EXPECT_EQ(DataConnectionString(appFolder, config)(),
              "Driver={Microsoft Access Driver (*.mdb)};DBQ=/opt/h/CTI002.mdb;uid=;pwd=;");

    config.DatabasePath = db.path();
    // DataConnectionString returns a callable that gives the string; the app is handed the
    // callable, not the string. An absolute db path appears unchanged after DBQ=.
    app = std::make_unique<HalvaneApp>(loop, desktop, appFolder, config, DataConnectionString(appFolder, config));
    app->Start();
    mainPage().loadDocument();
    platform::browser::Outcome text = mainPage().call("readConnectionString");
    EXPECT_EQ(text.value, platform::browser::Value("Driver={Microsoft Access Driver (*.mdb)};DBQ=" + db.path() +
                                                   ";uid=;pwd=;"));
    platform::browser::Outcome json =
        mainPage().call("DataHelper_selectJson", {std::string("select USER_NAME from T_USER where USER_ID=3")});
    ASSERT_TRUE(json.ok()) << json.error->description;
    // The query result must be a string holding a JSON fragment; the seed data gives user 3 the
    // name 王芳.
    const std::string* fragment = std::get_if<std::string>(&json.value);
    ASSERT_TRUE(fragment);
    EXPECT_NE(fragment->find("\"USER_NAME\":\"王芳\""), std::string::npos) << *fragment;
}

}  // namespace
}  // namespace halvane::testing
