// The Excel members of the script object: export of a recordset into a workbook (dialog,
// overwrite question, success box), a workbook's sheet names and header row, and the import
// run on a worker while the user-interface thread keeps pumping.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "host/database/sql_helper.h"
#include "platform/com/variant.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"

namespace halvane {

// A page's path as a native one; mustExist asks for the case-insensitive lookup of existing
// files. Throws when the path names no place.
using PagePathResolver = std::function<std::filesystem::path(std::string_view pagePath, bool mustExist)>;

class ExcelMethods {
 public:
  ExcelMethods(platform::EventLoop& loop, SqlHelper& sql, platform::ui::MessageBoxService& boxes,
               platform::ui::FileDialogService& dialogs, PagePathResolver paths);

  // Throws on any failure of the export (nothing is left at the target then); cancelling the
  // dialog or declining to overwrite is no failure.
  void ExportExcelFile(const com::VARIANT& fieldObj, const com::VARIANT& rsObj, std::string_view saveFileName);
  // Throw platform::excel::WorkbookError when the workbook cannot be opened.
  com::Variant ReadSheet(std::string_view filePath, std::string_view passWord);
  com::Variant ReadColumn(std::string_view filePath, std::string_view passWord, std::string_view sheetName,
                          std::string_view headIndex);
  // True or False, or the text of a failure around the import.
  com::Variant SaveDataToStore(std::string_view filePath, std::string_view passWord, std::string_view sheetName,
                               std::string_view headIndex, const com::VARIANT& dataObj, std::string_view groupID);

  static constexpr const char* kFileExists = "文件已存在，是否覆盖？";
  static constexpr const char* kExported = "数据已成功导出";

 private:
  platform::EventLoop& loop_;
  SqlHelper& sql_;
  platform::ui::MessageBoxService& boxes_;
  platform::ui::FileDialogService& dialogs_;
  PagePathResolver paths_;
};

}  // namespace halvane
