/*
 * Builds the .xlsx export with libxlsxwriter in constant-memory mode, writing into a file that
 * mkstemp creates beside the target and that commit() renames over the target. The constructor
 * makes that file, gives it the user's usual mode, and sets up one worksheet and a text ("@")
 * format laid over the first columns. write() puts every cell in that format. The library workbook
 * is closed once, by commit() or else by discard(), which the destructor calls. Failure and
 * destruction remove the temporary name, and a successful commit renames it.
 */
#include "platform/excel/text_workbook_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/excel/ooxml_text.h"
#include "platform/excel/workbook.h"

namespace platform::excel {
namespace {

// mkstemp's file is private; the export gets the mode any new file of this user gets.
mode_t newFileMode() {
  // Reads the umask from the kernel's status file, because umask() can only be read by setting it.
  // A line "Umask: 0022" gives 0666 & ~022 = 0644; with no such line, the mode is 0644.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(0666 & ~std::stoi(line.substr(6), nullptr, 8));
  }
  return 0644;
}

std::string errorText(lxw_error error) { return std::string("cannot write the workbook: ") + lxw_strerror(error); }

}  // namespace

TextWorkbookWriter::TextWorkbookWriter(std::filesystem::path target, int32_t columns) : target_(std::move(target)) {
  std::filesystem::path pattern = target_;
  // Names the temporary as a hidden file in the target's directory, so out.xlsx gets
  // .out.xlsx.XXXXXX. Keeping it there keeps the final rename on one filesystem.
  pattern.replace_filename("." + target_.filename().string() + ".XXXXXX");
  std::string name = pattern.string();
  // mkstemp replaces the XXXXXX in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) throw WorkbookError("cannot create " + target_.string() + ": " + std::generic_category().message(errno));
  fchmod(fd, newFileMode());
  // Only the name is kept; the library opens the file again by its path.
  close(fd);
  temporary_ = buffer.data();

  lxw_workbook_options options{};
  // Constant-memory mode writes each row out as it goes, which is why rows must arrive in
  // ascending order. zip64 lets a large export pass the classic zip size limits.
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_TRUE;
  workbook_ = workbook_new_opt(temporary_.c_str(), &options);
  // Each step runs only when the one before it succeeded, so a null format covers all three
  // failures.
  if (workbook_) sheet_ = workbook_add_worksheet(workbook_, nullptr);
  if (sheet_) textFormat_ = workbook_add_format(workbook_);
  if (!textFormat_) {
    discard();
    throw WorkbookError("cannot create the workbook");
  }
  format_set_num_format(textFormat_, "@");
  if (columns > 0) {
    // Lays the text format over columns 0 through columns-1 at the default width.
    const lxw_error e = worksheet_set_column(sheet_, 0, static_cast<lxw_col_t>(columns - 1), LXW_DEF_COL_WIDTH,
                                             textFormat_);
    if (e != LXW_NO_ERROR) {
      discard();
      throw WorkbookError(errorText(e));
    }
  }
}

TextWorkbookWriter::~TextWorkbookWriter() { discard(); }

void TextWorkbookWriter::write(int32_t row, int32_t column, std::string_view text) {
  if (!sheet_) throw WorkbookError("the workbook is closed");
  lxw_error e;
  if (text.empty()) {
    e = worksheet_write_blank(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), textFormat_);
  } else {
    // The library escapes what XML cannot carry as _xHHHH_, but not a text that reads like one.
    buffer_ = protectOoxmlEscapes(text);
    e = worksheet_write_string(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), buffer_.c_str(),
                               textFormat_);
  }
  if (e != LXW_NO_ERROR) throw WorkbookError(errorText(e));
}

void TextWorkbookWriter::commit() {
  if (!workbook_) throw WorkbookError("the workbook is closed");
  // Closing writes the whole file. The pointers are cleared at once so that neither commit() nor
  // discard() closes the workbook again.
  const lxw_error e = workbook_close(workbook_);
  workbook_ = nullptr;
  sheet_ = nullptr;
  std::error_code ec;
  // The rename is tried only when the library wrote the file, and it replaces an existing target
  // in one step.
  if (e == LXW_NO_ERROR) std::filesystem::rename(temporary_, target_, ec);
  if (e != LXW_NO_ERROR || ec) {
    std::filesystem::remove(temporary_, ec);
    temporary_.clear();
    // Reports the library's error when there was one, and otherwise the failed rename.
    throw WorkbookError(e != LXW_NO_ERROR ? errorText(e) : "cannot save " + target_.string());
  }
  temporary_.clear();
}

void TextWorkbookWriter::discard() {
  // The library frees a workbook only by writing it out; what it wrote is removed.
  if (workbook_) workbook_close(workbook_);
  workbook_ = nullptr;
  sheet_ = nullptr;
  if (!temporary_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
    temporary_.clear();
  }
}

}  // namespace platform::excel
