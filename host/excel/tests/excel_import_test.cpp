/*
 * Runs TThreadExcelHelper imports from fixture workbooks into a recorded SQLite database and
 * checks the success flag, the messages passed to the callback and the INSERT and update texts
 * run. Suites parameterized by ExcelImport run on both the xlsx and the xls fixture.
 */
#include "host/excel/excel_import.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/excel/tests/recording_backend.h"
#include "platform/excel/text_workbook_writer.h"

namespace halvane {
namespace {

using Texts = std::vector<std::string>;

// The seeded rows 100 and 500 make new AUTOINCREMENT keys start at 101 and 501. EMPLOYEE, whose
// name ends T_EMPLOYEE, is there for the substring case.
constexpr const char* kSchema = R"(
CREATE TABLE T_COMPANY (COMPANY_ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, TEL TEXT, GROUP_ID INTEGER);
CREATE TABLE T_EMPLOYEE (EMPLOYEE_ID INTEGER PRIMARY KEY AUTOINCREMENT, COMPANY_ID INTEGER, NAME TEXT, CODE TEXT,
                         GROUP_ID INTEGER);
CREATE TABLE EMPLOYEE (NAME TEXT, CODE TEXT);
INSERT INTO T_COMPANY(COMPANY_ID, NAME) VALUES (100, 'older');
INSERT INTO T_EMPLOYEE(EMPLOYEE_ID, NAME) VALUES (500, 'older');
)";

// Fixture workbooks live in the directory given by EXCEL_FIXTURES.
std::filesystem::path fixture(const std::string& name) { return std::filesystem::path(EXCEL_FIXTURES) / name; }

struct ImportOutcome {
  bool success;
  Texts messages;
  Texts statements;  // the INSERTs and UPDATEs, in order
};

// The worker runs on its own thread. Done is polled every 2 ms for up to 20 s, and a worker still
// running fails the test.
ImportOutcome runImport(testing::RecordedDatabase& db, ExcelImportRequest request) {
  Texts messages;
  TThreadExcelHelper worker(db.sql(), std::move(request), [&messages](const std::string& m) { messages.push_back(m); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!worker.Done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(worker.Done());
  ImportOutcome out{worker.Success(), messages, {}};
  for (const std::string& s : db.statements())
    if (s.rfind("INSERT", 0) == 0 || s.rfind("update", 0) == 0) out.statements.push_back(s);
  return out;
}

// SoucreIndex holds the sheet's column numbers, and SaveColumnGroup the TABLE.COLUMN targets
// paired with them in order.
ExcelImportRequest request(const std::string& file, const std::string& columns, const std::string& targets,
                           const std::string& groupId = "", const std::string& sheet = "Sheet1",
                           const std::string& head = "1") {
  ExcelImportRequest r;
  r.FilePath = fixture(file);
  r.SheetName = sheet;
  r.HeadIndex = head;
  r.GroupID = groupId;
  r.SoucreIndex = columns;
  r.SaveColumnGroup = targets;
  return r;
}

class ExcelImport : public ::testing::TestWithParam<const char*> {
 protected:
  std::string book() const { return std::string("import.") + GetParam(); }
  // Each test gets a fresh database.
  testing::RecordedDatabase db{kSchema};
};

TEST_P(ExcelImport, GroupsInsertPerRowAndLinkTheNewCompanyAndEmployee) {
  const ImportOutcome out =
      runImport(db, request(book(), "1,3,2", "T_COMPANY.NAME,T_EMPLOYEE.NAME,T_COMPANY.TEL", "5"));
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.messages, Texts{kImportSucceeded});
  // Each sheet row inserts the company, then the employee, then the update that links them.
  // GroupID 5 is added as GROUP_ID to every table.
  EXPECT_EQ(out.statements, (Texts{
                                "INSERT INTO T_COMPANY(NAME,TEL,GROUP_ID)VALUES('Acme','555',5);",
                                "INSERT INTO T_EMPLOYEE(NAME,GROUP_ID)VALUES('Bob',5);",
                                "update T_EMPLOYEE set COMPANY_ID=? where EMPLOYEE_ID=?;",
                                "INSERT INTO T_COMPANY(NAME,TEL,GROUP_ID)VALUES('O‘Neil','say “hi“',5);",
                                "INSERT INTO T_EMPLOYEE(NAME,GROUP_ID)VALUES('Ann',5);",
                                "update T_EMPLOYEE set COMPANY_ID=? where EMPLOYEE_ID=?;",
                            }));
  // The new keys follow the seeded ones: companies 101 and 102.
  EXPECT_EQ(db.query("SELECT group_concat(NAME || COMPANY_ID) FROM T_EMPLOYEE WHERE EMPLOYEE_ID > 500"), "Bob101,Ann102");
}

TEST_P(ExcelImport, TheEmployeeFirstGivesTheSameLink) {
  // With the targets reversed the employee is inserted first and is still linked to its row's
  // company.
  const ImportOutcome out = runImport(db, request(book(), "3,1", "T_EMPLOYEE.NAME,T_COMPANY.NAME"));
  EXPECT_TRUE(out.success);
  EXPECT_EQ(db.query("SELECT c.NAME FROM T_EMPLOYEE e JOIN T_COMPANY c USING (COMPANY_ID) WHERE e.NAME='Bob'"),
            "Acme");
  EXPECT_EQ(out.statements.at(0), "INSERT INTO T_EMPLOYEE(NAME)VALUES('Bob');");
}

TEST_P(ExcelImport, ARefusedInsertStopsTheImportAndKeepsEarlierRows) {
  // The second row is refused by the table.
  testing::RecordedDatabase failing{std::string(kSchema) + "CREATE TRIGGER t BEFORE INSERT ON T_COMPANY WHEN "
                                                           "NEW.NAME = 'O‘Neil' BEGIN SELECT RAISE(ABORT, 'no'); END;"};
  // The trigger aborts the second row's insert, and the first row's insert is kept.
  const ImportOutcome out = runImport(failing, request(book(), "1", "T_COMPANY.NAME"));
  EXPECT_FALSE(out.success);
  EXPECT_EQ(out.messages, Texts{kImportPartlyFailed});
  EXPECT_EQ(failing.query("SELECT COUNT(*) FROM T_COMPANY WHERE NAME='Acme'"), "1");
}

TEST_P(ExcelImport, NothingBelowTheHeaderOrNoSuchSheetIsASuccess) {
  // Head row 3 is the sheet's last row, so nothing is below it; "Elsewhere" names no sheet. Both
  // succeed without writing.
  for (const ExcelImportRequest& r : {request(book(), "1", "T_COMPANY.NAME", "", "Sheet1", "3"),
                                      request(book(), "1", "T_COMPANY.NAME", "", "Elsewhere")}) {
    const ImportOutcome out = runImport(db, r);
    EXPECT_TRUE(out.success);
    EXPECT_EQ(out.messages, Texts{kImportSucceeded});
    EXPECT_TRUE(out.statements.empty());
  }
}

TEST_P(ExcelImport, TheHeaderRowNumberSaysWhereTheRowsStart) {
  // The fixture uses rows 1 to 3, and rows after the head row are imported: head 0 gives 3, head 2
  // gives 1, and a head beyond the sheet gives 0. "-1" and "one" fail.
  const struct {
    const char* head;
    bool success;
    size_t rows;
  } cases[] = {{"0", true, 3}, {"2", true, 1}, {"5000000", true, 0}, {"-1", false, 0}, {"one", false, 0}};
  for (const auto& c : cases) {
    testing::RecordedDatabase fresh{kSchema};
    const ImportOutcome out = runImport(fresh, request(book(), "1", "EMPLOYEE.NAME", "", "Sheet1", c.head));
    EXPECT_EQ(out.success, c.success) << c.head;
    EXPECT_EQ(out.statements.size(), c.rows) << c.head;
  }
  testing::RecordedDatabase fresh{kSchema};
  // With head 0 the header cell itself becomes the first row imported.
  EXPECT_EQ(runImport(fresh, request(book(), "1", "EMPLOYEE.NAME", "", "Sheet1", "0")).statements.front(),
            "INSERT INTO EMPLOYEE(NAME)VALUES('Company');");
}

TEST_P(ExcelImport, AColumnThatIsNoNumberFailsTheImport) {
  // A source column that is no number fails the import with the partly-failed message.
  const ImportOutcome out = runImport(db, request(book(), "x", "T_COMPANY.NAME"));
  EXPECT_FALSE(out.success);
  EXPECT_EQ(out.messages, Texts{kImportPartlyFailed});
}

INSTANTIATE_TEST_SUITE_P(Formats, ExcelImport, ::testing::Values("xlsx", "xls"));

TEST(ExcelImportFile, AWorkbookThatCannotBeOpenedEndsWithoutAMessage) {
  testing::RecordedDatabase db{kSchema};
  // A missing file and a file that is no workbook both fail without a message.
  for (const char* file : {"missing.xlsx", "make_fixtures.py"}) {
    const ImportOutcome out = runImport(db, request(file, "1", "T_COMPANY.NAME"));
    EXPECT_FALSE(out.success);
    EXPECT_TRUE(out.messages.empty());
  }
}

TEST(ExcelImportFile, TheSheetFoundByNameIsReadEvenBehindAChartSheet) {
  testing::RecordedDatabase db{kSchema};
  // The Data sheet is found by name although a chart sheet comes first.
  const ImportOutcome out = runImport(db, request("chart.xlsx", "1", "T_COMPANY.NAME", "", "Data"));
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.statements.size(), 3u);
  EXPECT_EQ(out.statements.back(), "INSERT INTO T_COMPANY(NAME)VALUES('Beta');");
  // The chart sheet itself has no rows to import.
  EXPECT_FALSE(runImport(db, request("chart.xlsx", "1", "T_COMPANY.NAME", "", "Chart")).success);
}

TEST(ExcelImportFile, AUsedRangeBelowRowOneIsReadToItsLastRow) {
  testing::RecordedDatabase db{kSchema};
  // Head row 3 of a sheet whose used range starts below row 1; columns 4 and 2 feed NAME and CODE.
  const ImportOutcome out = runImport(db, request("cells.xlsx", "4,2", "EMPLOYEE.NAME,EMPLOYEE.CODE", "", "客户", "3"));
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.statements, (Texts{"INSERT INTO EMPLOYEE(NAME,CODE)VALUES('','');",
                                   "INSERT INTO EMPLOYEE(NAME,CODE)VALUES('to D5','');"}));
}

TEST(ExcelImportFile, CompaniesAreLinkedByTheirKeyNotTheirRowId) {
  // Keys from the sheet, the larger first, and one that is no number at all.
  testing::RecordedDatabase db{
      "CREATE TABLE T_COMPANY (COMPANY_ID INT PRIMARY KEY, NAME TEXT);"
      "CREATE TABLE T_EMPLOYEE (EMPLOYEE_ID INTEGER PRIMARY KEY AUTOINCREMENT, COMPANY_ID INT, NAME TEXT);"};
  // The workbook is written next to the temporary database file, so it goes with it.
  const std::filesystem::path book = db.file().dir() / "keys.xlsx";
  {
    platform::excel::TextWorkbookWriter writer(book, 3);
    // The larger key comes first and the last key is no number and holds a quote, so the links
    // must follow each row's own key rather than insertion order.
    const char* rows[][3] = {{"key", "company", "employee"},
                             {"7002", "Acme", "Bob"},
                             {"7001", "Beta", "Ann"},
                             {"X' where 1=1 --", "Gamma", "Cy"}};
    // Row 0 is the header, so head row 1 imports the three data rows.
    for (int32_t r = 0; r < 4; ++r)
      for (int32_t c = 0; c < 3; ++c) writer.write(r, c, rows[r][c]);
    writer.commit();
  }
  ExcelImportRequest r = request("", "1,2,3", "T_COMPANY.COMPANY_ID,T_COMPANY.NAME,T_EMPLOYEE.NAME");
  r.FilePath = book;
  EXPECT_TRUE(runImport(db, r).success);
  EXPECT_EQ(db.query("SELECT group_concat(e.NAME || '>' || c.NAME, ',') FROM T_EMPLOYEE e "
                     "JOIN T_COMPANY c USING (COMPANY_ID) ORDER BY e.EMPLOYEE_ID"),
            "Bob>Acme,Ann>Beta,Cy>Gamma");
}

TEST(ExcelImportFile, TheEmployeeSubstringQuirkFillsBothTables) {
  testing::RecordedDatabase db{kSchema};
  // Because EMPLOYEE ends T_EMPLOYEE, the EMPLOYEE group takes the CODE column too, and both
  // tables get a row.
  const ImportOutcome out = runImport(db, request("import.xlsx", "3,1", "EMPLOYEE.NAME,T_EMPLOYEE.CODE"));
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.statements.at(0), "INSERT INTO EMPLOYEE(NAME,CODE)VALUES('Bob','Acme');");
  EXPECT_EQ(out.statements.at(1), "INSERT INTO T_EMPLOYEE(CODE)VALUES('Acme');");
}

}  // namespace
}  // namespace halvane
