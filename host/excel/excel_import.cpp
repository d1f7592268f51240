#include "host/excel/excel_import.h"

#include <optional>

#include "host/excel/comma_text.h"
#include "host/excel/import_groups.h"
#include "host/excel/sheet_lists.h"
#include "platform/com/coercion.h"
#include "platform/excel/cell_text.h"
#include "platform/excel/workbook.h"

namespace halvane {
namespace {

namespace excel = platform::excel;

// The key of the row the INSERT just made, read back in the insert's own transaction, so that
// neither another insert nor a key that is not the row id can hand this row a wrong one. None
// when the engine put in no row.
std::optional<Value> InsertAndTakeKey(SqlHelper& sql, const std::string& insert, const char* table,
                                      const char* keyColumn) {
  Command command(insert, false);
  command.setInsertKey({table, keyColumn});
  const RowSetPtr key = sql.GetConnection().session().execute(command).insertedKey;
  if (!key) return std::nullopt;
  return key->value(0, 0);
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
      companyId_ = InsertAndTakeKey(sql_, insert, "T_COMPANY", "COMPANY_ID");
      LinkIfBothKnown();
    } else if (table == "T_EMPLOYEE") {
      employeeId_ = InsertAndTakeKey(sql_, insert, "T_EMPLOYEE", "EMPLOYEE_ID");
      LinkIfBothKnown();
    } else {
      sql_.ExecuteSql(insert);
    }
  }

  void LinkIfBothKnown() {
    if (!companyId_ || !employeeId_) return;
    // Keys may come from the sheet: they are bound, never spliced into the text.
    Command link("update T_EMPLOYEE set COMPANY_ID=:COMPANY_ID where EMPLOYEE_ID=:EMPLOYEE_ID;");
    link.setParamValue("COMPANY_ID", *companyId_);
    link.setParamValue("EMPLOYEE_ID", *employeeId_);
    sql_.GetConnection().session().execute(link);
  }

  SqlHelper& sql_;
  const ExcelImportRequest& request_;
  std::optional<Value> companyId_, employeeId_;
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
