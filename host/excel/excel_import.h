// TThreadExcelHelper: imports the rows below a sheet's header row into database tables, one
// INSERT per table group and row, linking a company and an employee inserted from the same
// row. Runs on its own thread; Done is set last, after the closing message on every path.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "host/database/data_workers.h"
#include "host/database/sql_helper.h"

namespace halvane {

struct ExcelImportRequest {
  std::filesystem::path FilePath;
  std::string PassWord, SheetName, HeadIndex, GroupID;
  std::string SoucreIndex;      // comma list of sheet column numbers
  std::string SoucreColGroup;   // taken, not used
  std::string SaveColumnGroup;  // comma list of TABLE.FIELD targets, one per column
};

inline constexpr const char* kImportSucceeded = "导入成功";
inline constexpr const char* kImportPartlyFailed = "导入完成，有部分数据由于可能由于格式原因导入失败。";

class TThreadExcelHelper {
 public:
  // showMessage shows the closing box and returns once it is closed (it runs on this thread).
  TThreadExcelHelper(SqlHelper& sql, ExcelImportRequest request, std::function<void(const std::string&)> showMessage,
                     std::function<void()> notify = nullptr);
  bool Done() const { return worker_.Done(); }
  bool Success() const { return worker_.result(); }

 private:
  OneShotWorker<bool> worker_;
};

// A cell value as the INSERT quotes it: ' and " become ‘ and “.
std::string ReplaceQuotes(std::string_view value);

}  // namespace halvane
