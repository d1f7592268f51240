/*
 * Script-facing Excel calls that turn page paths into native ones through the resolver. Export
 * either asks for a file through the dialog service or writes to a named path, pumping the event
 * loop while it runs. Sheet names and the header row are read straight from the workbook. The
 * import is handed to a TThreadExcelHelper on its own thread while this thread waits on the loop,
 * and its closing message is shown through the loop.
 */
#include "host/excel/excel_methods.h"

#include "host/excel/excel_import.h"
#include "host/excel/loop_call.h"
#include "host/excel/recordset_export.h"
#include "host/excel/sheet_lists.h"
#include "platform/com/coercion.h"
#include "platform/com/late_binding.h"

namespace halvane {

namespace ui = platform::ui;

ExcelMethods::ExcelMethods(platform::EventLoop& loop, SqlHelper& sql, ui::MessageBoxService& boxes,
                           ui::FileDialogService& dialogs, PagePathResolver paths)
    : loop_(loop), sql_(sql), boxes_(boxes), dialogs_(dialogs), paths_(std::move(paths)) {}

void ExcelMethods::ExportExcelFile(const com::VARIANT& fieldObj, const com::VARIANT& rsObj,
                                   std::string_view saveFileName) {
  // An empty save name switches on the dialog, the overwrite question and the closing box.
  const bool dialogMode = saveFileName.empty();
  std::filesystem::path target;
  if (dialogMode) {
    ui::FileDialogOptions options;
    options.filters = {{"Excel文档", {"*.xls"}}};
    options.defaultExtension = "xls";
    std::optional<std::filesystem::path> chosen = dialogs_.saveFile(ui::kNoWindow, options);
    if (!chosen) return;
    // A name typed without an extension gets ".xls", so the overwrite check below tests the file
    // that will really be written.
    if (!chosen->has_extension()) *chosen += ".xls";
    // The default button is No, and any answer other than Yes leaves the existing file alone.
    if (std::filesystem::exists(*chosen) &&
        boxes_.messageBox(ui::kNoWindow, kFileExists, "", ui::MB_YESNO | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2) !=
            ui::IDYES)
      return;
    target = *chosen;
  } else {
    // A named file is replaced as a whole once the new workbook is complete.
    target = paths_(saveFileName, false);
  }
  // The loop runs one pass before the export, and the callback gives it another pass each time the
  // export calls it.
  loop_.pumpOnce();
  ExportRecordset(com::dispatchOf(fieldObj), com::dispatchOf(rsObj), target, [this] { loop_.pumpOnce(); });
  if (dialogMode) boxes_.messageBox(ui::kNoWindow, kExported, "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

com::Variant ExcelMethods::ReadSheet(std::string_view filePath, std::string_view passWord) {
  return com::Variant(ReadSheetNames(paths_(filePath, true), passWord));
}

com::Variant ExcelMethods::ReadColumn(std::string_view filePath, std::string_view passWord, std::string_view sheetName,
                                      std::string_view headIndex) {
  return com::Variant(ReadHeaderRow(paths_(filePath, true), passWord, sheetName, headIndex));
}

com::Variant ExcelMethods::SaveDataToStore(std::string_view filePath, std::string_view passWord,
                                           std::string_view sheetName, std::string_view headIndex,
                                           const com::VARIANT& dataObj, std::string_view groupID) {
  try {
    com::IDispatch* data = com::dispatchOf(dataObj);
    ExcelImportRequest request;
    // If the resolver throws, FilePath stays empty, so the worker fails to open the workbook and
    // returns false without showing any message.
    try {
      request.FilePath = paths_(filePath, true);
    } catch (const std::exception&) {
      // A path that names no place is a workbook that cannot be opened.
    }
    request.PassWord = passWord;
    request.SheetName = sheetName;
    request.HeadIndex = headIndex;
    request.GroupID = groupID;
    // These properties are read late-bound from the page's object, and any failure to read them
    // goes to the outer catch and comes back as text.
    request.SoucreIndex = com::AsText(com::getProperty(data, "SoucreIndex"));
    request.SoucreColGroup = com::AsText(com::getProperty(data, "SoucreColGroup"));
    request.SaveColumnGroup = com::AsText(com::getProperty(data, "SaveColumnGroup"));
    auto showMessage = [this](const std::string& text) {
      // The worker calls this on its own thread, so the box is run on the loop, and the worker
      // waits until the box is closed.
      RunOnLoopAndWait(loop_, [this, text] { boxes_.messageBox(ui::kNoWindow, text, "", ui::MB_OK); });
    };
    TThreadExcelHelper worker(sql_, std::move(request), showMessage, WakeLoop(loop_));
    // Any wait result other than Satisfied returns text in place of a boolean.
    if (WaitForWorker(loop_, worker) != platform::EventLoop::WaitResult::Satisfied)
      return com::Variant(std::string("the program is closing"));
    return com::Variant(worker.Success());
  } catch (const std::exception& e) {
    return com::Variant(std::string(e.what()));
  }
}

}  // namespace halvane
