#include "host/excel/excel_import.h"

#include <optional>

#include "host/database/cell_text.h"
#include "host/excel/comma_text.h"
#include "host/excel/import_groups.h"
#include "host/excel/sheet_lists.h"
#include "platform/com/coercion.h"
#include "platform/excel/cell_text.h"
#include "platform/excel/workbook.h"

namespace halvane {
namespace {

namespace excel = platform::excel;

// The id the INSERT just made, read on the same connection before any other statement can
// run, so concurrent inserts cannot hand this row someone else's id. Where the engine cannot
// tell it, the newest id by the fixed query.
std::string InsertAndTakeId(SqlHelper& sql, const std::string& insert, const std::string& newestIdQuery) {
  std::optional<std::string> id;
  {
    platform::ado::Session session = sql.GetConnection().session();
    session.execute(insert);
    try {
      RowSetPtr rows = session.open("SELECT @@IDENTITY");
      if (rows && rows->recordCount() > 0 && rows->columnCount() > 0 && !rows->cell(0, 0).isNull())
        id = CellToText(rows->cell(0, 0), rows->column(0));
    } catch (const std::exception&) {
    }
  }
  if (id) return *id;
  RowSetPtr rows = sql.OpenSql(newestIdQuery);
  if (!rows) throw std::runtime_error("the new id cannot be read");
  if (rows->recordCount() == 0 || rows->columnCount() == 0) return {};
  return CellToText(rows->cell(0, 0), rows->column(0));
}

class ImportRun {
 public:
  ImportRun(SqlHelper& sql, const ExcelImportRequest& request) : sql_(sql), request_(request) {}

  void Run(const excel::Workbook& book) {
    const std::vector<std::string> columns = SplitCommaText(request_.SoucreIndex);
    const std::vector<std::string> targets = SplitCommaText(request_.SaveColumnGroup);
    const std::vector<std::string> groups = SplitDelimitedText(BuildImportGroups(columns, targets), '*');
    const excel::Worksheet* sheet = FindWorksheet(book, request_.SheetName);
    if (!sheet) return;
    // Rows below the header row, to the used range's last row (not its row count: a range that
    // starts below row 1 is read to its end). Header row 0 imports from row 1.
    const int32_t head = com::AsInteger(com::Variant(request_.HeadIndex));
    if (head < 0) throw std::runtime_error("'" + request_.HeadIndex + "' is no row of a sheet");
    const int32_t last = sheet->usedRange().lastRow;
    for (int64_t r = int64_t{head} + 1; r <= last; ++r) {
      companyId_.reset();
      employeeId_.reset();
      for (const std::string& group : groups) InsertGroup(*sheet, static_cast<int32_t>(r), group);
    }
  }

 private:
  void InsertGroup(const excel::Worksheet& sheet, int32_t row, const std::string& group) {
    const std::vector<std::string> tableAndRest = SplitDelimitedText(group, ':');
    const std::string& table = tableAndRest.at(0);
    const std::vector<std::string> fieldsAndColumns = SplitDelimitedText(tableAndRest.at(1), '|');
    std::string fields = fieldsAndColumns.at(0);
    if (!request_.GroupID.empty()) fields += ",GROUP_ID";
    std::string values;
    for (const std::string& column : SplitCommaText(fieldsAndColumns.at(1))) {
      const excel::CellValue cell = sheet.cell(row, SheetIndex(column, excel::kMaxColumns));
      if (!values.empty()) values += ",";
      values += "'" + ReplaceQuotes(excel::cellText(cell)) + "'";
    }
    if (!request_.GroupID.empty()) values += "," + request_.GroupID;
    const std::string insert = "INSERT INTO " + table + "(" + fields + ")VALUES(" + values + ");";
    if (table == "T_COMPANY") {
      companyId_ = InsertAndTakeId(sql_, insert, "SELECT Top 1 COMPANY_ID FROM T_COMPANY ORDER BY COMPANY_ID DESC;");
      LinkIfBothKnown();
    } else if (table == "T_EMPLOYEE") {
      employeeId_ = InsertAndTakeId(sql_, insert, "SELECT Top 1 EMPLOYEE_ID FROM T_EMPLOYEE ORDER BY EMPLOYEE_ID DESC;");
      LinkIfBothKnown();
    } else {
      sql_.ExecuteSql(insert);
    }
  }

  void LinkIfBothKnown() {
    if (!companyId_ || !employeeId_ || companyId_->empty() || employeeId_->empty()) return;
    sql_.ExecuteSql("update T_EMPLOYEE set COMPANY_ID=" + *companyId_ + " where EMPLOYEE_ID=" + *employeeId_ + ";");
  }

  SqlHelper& sql_;
  const ExcelImportRequest& request_;
  std::optional<std::string> companyId_, employeeId_;
};

}  // namespace

std::string ReplaceQuotes(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\'') out += "‘";
    else if (c == '"') out += "“";
    else out += c;
  }
  return out;
}

TThreadExcelHelper::TThreadExcelHelper(SqlHelper& sql, ExcelImportRequest request,
                                       std::function<void(const std::string&)> showMessage,
                                       std::function<void()> notify)
    : worker_(
          [&sql, request = std::move(request), showMessage = std::move(showMessage)]() -> bool {
            std::optional<excel::Workbook> book;
            try {
              book.emplace(excel::openWorkbook(request.FilePath, request.PassWord));
            } catch (const std::exception&) {
              return false;  // no message for a workbook that cannot be opened
            }
            bool success = true;
            try {
              ImportRun(sql, request).Run(*book);
            } catch (const std::exception&) {
              success = false;  // the rows inserted so far stay
            }
            showMessage(success ? kImportSucceeded : kImportPartlyFailed);
            return success;
          },
          [](std::exception_ptr) { return false; }, std::move(notify)) {}

}  // namespace halvane
