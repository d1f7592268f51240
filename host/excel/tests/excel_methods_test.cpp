/*
 * Tests ExcelMethods export and import through doubles: a FakeEventLoop, message boxes that record
 * their thread and scripted answers, and recording file dialogs. Field objects are PropertyBags
 * and recordsets are ADO Recordsets built from RowSets. Every test gets its own temporary
 * directory, and each export is checked by reading the written workbook back.
 */
#include "host/excel/excel_methods.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "host/database/tests/property_bag.h"
#include "host/excel/excel_import.h"
#include "host/excel/tests/recording_backend.h"
#include "platform/ado/field_types.h"
#include "platform/ado/recordset_dispatch.h"
#include "platform/com/late_binding.h"
#include "platform/eventloop/fake_event_loop.h"
#include "platform/excel/workbook.h"
#include "platform/ui/doubles/recording_file_dialogs.h"
#include "platform/ui/doubles/recording_message_box.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;
namespace ado = platform::ado;
namespace ui = platform::ui;
using testing::PropertyBag;

// Three rows: a text that looks like a number, a large number, and Nulls.
ado::RowSetPtr phoneRows() {
  // One text column and one double column, so the export must render a number as text.
  ado::RowSet::Builder b({{"USER_NAME", ado::adVarWChar, 50}, {"TELNUMBER", ado::adDouble, 8}});
  b.appendText(0, "Li");
  b.appendText(1, "0571");
  b.endRow();
  b.appendText(0, "Wang");
  // Expected back as "13800000000", in full digits.
  b.appendDouble(1, 13800000000.0);
  b.endRow();
  b.appendNull(0);
  b.appendNull(1);
  b.endRow();
  return b.finish();
}

com::Variant object(com::IDispatch* d) { return com::Variant(d); }

// A recordset whose provider cannot count its rows: RecordCount answers -1, the rest is ours.
class CountlessRecordset : public com::ComObject<CountlessRecordset, com::IDispatch> {
 public:
  // Every call is forwarded to inner_ except the RecordCount read below.
  explicit CountlessRecordset(com::IDispatch* inner) : inner_(inner) {}
  com::HRESULT GetTypeInfoCount(uint32_t* count) override { return inner_->GetTypeInfoCount(count); }
  com::HRESULT GetTypeInfo(uint32_t i, com::LCID l, com::ITypeInfo** t) override { return inner_->GetTypeInfo(i, l, t); }
  com::HRESULT GetIDsOfNames(com::REFIID r, const com::OLECHAR* const* names, uint32_t n, com::LCID l,
                             com::DISPID* ids) override {
    return inner_->GetIDsOfNames(r, names, n, l, ids);
  }
  com::HRESULT Invoke(com::DISPID id, com::REFIID r, com::LCID l, uint16_t flags, com::DISPPARAMS* params,
                      com::VARIANT* result, com::EXCEPINFO* info, uint32_t* arg) override {
    // Only a call that wants a result gets -1; every other member id goes to the real recordset.
    if (id == 0x417 && result) {  // RecordCount
      com::Variant(-1).detach(result);
      return com::S_OK;
    }
    return inner_->Invoke(id, r, l, flags, params, result, info, arg);
  }

 private:
  com::ComPtr<com::IDispatch> inner_;
};

class ExcelMethodsTest : public ::testing::Test {
 protected:
  ExcelMethodsTest() {
    std::string pattern = (fs::temp_directory_path() / "excel-methods-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the writable buffer and creates the directory.
    dir_ = mkdtemp(pattern.data());
  }
  // Removes whatever the test wrote.
  ~ExcelMethodsTest() override { fs::remove_all(dir_); }

  // Stands in for FieldObj: the three properties the export reads.
  com::Variant fields(const std::string& caption, const std::string& names, int32_t count) {
    auto bag = PropertyBag::create();
    bag->set("Caption", com::Variant(caption)).set("FieldName", com::Variant(names)).set("Count", com::Variant(count));
    return object(bag.get());
  }
  // rs_ holds a reference to the recordset for the rest of the test.
  com::Variant recordset(ado::RowSetPtr rows = phoneRows()) {
    rs_ = ado::Recordset::create(std::move(rows));
    return object(static_cast<com::IDispatch*>(rs_.get()));
  }
  // Reads sheet 1 over its used range. Every cell must be text or empty, since the export writes
  // only text.
  std::vector<std::vector<std::string>> readBack(const fs::path& file) {
    const platform::excel::Workbook book = platform::excel::openWorkbook(file);
    const auto& sheet = *book.sheet(1).cells;
    std::vector<std::vector<std::string>> rows;
    const auto range = sheet.usedRange();
    for (int32_t r = 1; r <= range.lastRow; ++r) {
      auto& row = rows.emplace_back();
      for (int32_t c = 1; c <= range.lastColumn; ++c) {
        const auto cell = sheet.cell(r, c);
        EXPECT_TRUE(cell.kind == platform::excel::CellKind::Text || cell.kind == platform::excel::CellKind::Empty);
        row.emplace_back(cell.text);
      }
    }
    return rows;
  }
  // Counts the entries in dir_, to show that a failed export leaves no file.
  size_t files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
  platform::FakeEventLoop loop_;
  testing::RecordedDatabase db_{"CREATE TABLE T_COMPANY (COMPANY_ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT);"};
  // Notes the thread each box is shown on: toolkit objects belong to the loop's thread.
  class ThreadNotingBoxes : public ui::RecordingMessageBoxService {
   public:
    // Keeps the thread of every box shown, then records it as the base class does.
    explicit ThreadNotingBoxes(std::vector<std::thread::id>& threads) : threads_(threads) {}
    int32_t messageBox(ui::WindowHandle owner, std::string_view text, std::string_view caption,
                       uint32_t style) override {
      threads_.push_back(std::this_thread::get_id());
      return RecordingMessageBoxService::messageBox(owner, text, caption, style);
    }

   private:
    std::vector<std::thread::id>& threads_;
  };
  std::vector<std::thread::id> boxThreads_;
  ThreadNotingBoxes boxes_{boxThreads_};
  ui::RecordingFileDialogService dialogs_;
  // The path resolver hands back the text as a path and ignores its flag.
  ExcelMethods methods_{loop_, db_.sql(), boxes_, dialogs_,
                        [](std::string_view p, bool) { return fs::path(std::string(p)); }};
  com::ComPtr<ado::Recordset> rs_;
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(ExcelMethodsTest, ExportWritesTheHeaderAndEveryRowAsText) {
  const fs::path target = dir_ / "out.xls";
  methods_.ExportExcelFile(fields("Name,Phone", "USER_NAME,TELNUMBER", 2), recordset(), target.string());
  // The leading zero of "0571" survives, and the Null row becomes two empty cells.
  EXPECT_EQ(readBack(target), (Rows{{"Name", "Phone"}, {"Li", "0571"}, {"Wang", "13800000000"}, {"", ""}}));
  EXPECT_TRUE(boxes_.calls().empty());  // a named file: no question, no success box
}

TEST_F(ExcelMethodsTest, ACommaListShortOfColumnsRepeatsItsLastItem) {
  const fs::path target = dir_ / "a.xlsx";
  // One caption and one name for three columns give three copies of each.
  methods_.ExportExcelFile(fields("A", "USER_NAME", 3), recordset(), target.string());
  EXPECT_EQ(readBack(target).at(0), (std::vector<std::string>{"A", "A", "A"}));
  EXPECT_EQ(readBack(target).at(1), (std::vector<std::string>{"Li", "Li", "Li"}));
}

TEST_F(ExcelMethodsTest, AFieldTheRecordsetLacksFailsAndLeavesNoFile) {
  const fs::path target = dir_ / "bad.xls";
  // NOPE matches no field, so the first row fails and no file is left.
  EXPECT_ANY_THROW(methods_.ExportExcelFile(fields("Name", "NOPE", 1), recordset(), target.string()));
  EXPECT_EQ(files(), 0u);
  // Without rows the header alone is saved.
  ado::RowSet::Builder empty({{"USER_NAME", ado::adVarWChar, 50}});
  // With no rows the missing field is never read, so only the header is saved.
  methods_.ExportExcelFile(fields("Name", "NOPE", 1), recordset(empty.finish()), target.string());
  EXPECT_EQ(readBack(target), (Rows{{"Name"}}));
}

TEST_F(ExcelMethodsTest, ARecordsetThatCannotCountIsExportedToItsEnd) {
  const com::Variant rs = recordset();
  auto countless = CountlessRecordset::create(com::dispatchOf(rs));
  const fs::path target = dir_ / "countless.xls";
  methods_.ExportExcelFile(fields("Name", "USER_NAME", 1), object(countless.get()), target.string());
  // RecordCount answers -1, so rows are read until EOF.
  EXPECT_EQ(readBack(target), (Rows{{"Name"}, {"Li"}, {"Wang"}, {""}}));
}

TEST_F(ExcelMethodsTest, ExportStartsAtTheCurrentRecordAndFailsPastTheEnd) {
  const com::Variant rs = recordset();
  // One record is skipped while RecordCount still says 3, so the third read runs past the end and
  // the export throws.
  com::callMethod(com::dispatchOf(rs), "MoveNext");
  const fs::path target = dir_ / "from2.xls";
  EXPECT_ANY_THROW(methods_.ExportExcelFile(fields("Name", "USER_NAME", 1), rs, target.string()));
  EXPECT_EQ(files(), 0u);
}

TEST_F(ExcelMethodsTest, TheDialogChoosesTheFileAndAsksBeforeOverwriting) {
  const fs::path existing = dir_ / "old.xls";
  std::ofstream(existing) << "old";
  // Cancelled: nothing at all.
  methods_.ExportExcelFile(fields("Name", "USER_NAME", 1), recordset(), "");
  ASSERT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_EQ(dialogs_.calls()[0].options.defaultExtension, "xls");
  EXPECT_EQ(dialogs_.calls()[0].options.filters.at(0).description, "Excel文档");
  EXPECT_TRUE(boxes_.calls().empty());
  // An existing file and No: nothing written, no success box.
  dialogs_.scriptAnswer(existing);
  boxes_.scriptAnswer(ui::IDNO);
  methods_.ExportExcelFile(fields("Name", "USER_NAME", 1), recordset(), "");
  ASSERT_EQ(boxes_.calls().size(), 1u);
  EXPECT_EQ(boxes_.calls()[0].text, ExcelMethods::kFileExists);
  EXPECT_EQ(boxes_.calls()[0].caption, "");
  // The style is compared as the exact value the methods pass.
  EXPECT_EQ(boxes_.calls()[0].style, 0x124u);
  // The old file stays and nothing new appears.
  EXPECT_EQ(files(), 1u);
  // Yes: saved, then the success box.
  dialogs_.scriptAnswer(existing);
  boxes_.scriptAnswer(ui::IDYES);
  methods_.ExportExcelFile(fields("Name", "USER_NAME", 1), recordset(), "");
  // Three calls: the earlier No question, this Yes question, then the success box.
  ASSERT_EQ(boxes_.calls().size(), 3u);
  EXPECT_EQ(boxes_.calls()[2].text, ExcelMethods::kExported);
  EXPECT_EQ(boxes_.calls()[2].style, 0x40u);
  EXPECT_EQ(readBack(existing).at(1).at(0), "Li");
  // A typed name without an extension gets ".xls".
  dialogs_.scriptAnswer(dir_ / "plain");
  methods_.ExportExcelFile(fields("Name", "USER_NAME", 1), recordset(), "");
  EXPECT_TRUE(fs::exists(dir_ / "plain.xls"));
}

TEST_F(ExcelMethodsTest, TheImportShowsItsMessageOnTheLoopAndAnswersABoolean) {
  auto data = PropertyBag::create();
  // The member names are spelled as SaveDataToStore reads them.
  data->set("SoucreIndex", com::Variant("1"))
      .set("SoucreColGroup", com::Variant(""))
      .set("SaveColumnGroup", com::Variant("T_COMPANY.NAME"));
  const std::string book = std::string(EXCEL_FIXTURES) + "/import.xlsx";
  // Success comes back as VT_BOOL true.
  com::Variant ok = methods_.SaveDataToStore(book, "", "Sheet1", "1", object(data.get()), "");
  EXPECT_EQ(ok.vt, com::VT_BOOL);
  EXPECT_TRUE(ok.boolVal);
  ASSERT_EQ(boxes_.calls().size(), 1u);
  EXPECT_EQ(boxes_.calls()[0].text, kImportSucceeded);
  EXPECT_EQ(boxThreads_, std::vector<std::thread::id>{std::this_thread::get_id()});  // the loop's thread, not the worker
  // Head row 1 leaves the fixture's two data rows, so two companies are written.
  EXPECT_EQ(db_.query("SELECT COUNT(*) FROM T_COMPANY"), "2");
  // A DataObj without the members: the failure's text.
  auto empty = PropertyBag::create();
  // A DataObj without the members fails, and the answer is a BSTR instead of a boolean.
  com::Variant failed = methods_.SaveDataToStore(book, "", "Sheet1", "1", object(empty.get()), "");
  EXPECT_EQ(failed.vt, com::VT_BSTR);
}

}  // namespace
}  // namespace halvane
