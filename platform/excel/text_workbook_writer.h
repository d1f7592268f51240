// Writes one sheet of text cells (every cell formatted as text, so "0571" stays "0571") into
// a new .xlsx workbook. The workbook is built under a temporary name beside the target and
// only replaces the target when committed: a failed or abandoned export leaves no file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace platform::excel {

class TextWorkbookWriter {
 public:
  // columns: how many columns carry the text format. Throws WorkbookError when the
  // temporary file cannot be made.
  TextWorkbookWriter(std::filesystem::path target, int32_t columns);
  ~TextWorkbookWriter();
  TextWorkbookWriter(const TextWorkbookWriter&) = delete;
  TextWorkbookWriter& operator=(const TextWorkbookWriter&) = delete;

  // Rows in ascending order (row and column count from 0). An empty text gives a blank
  // cell that keeps the text format. Throws WorkbookError.
  void write(int32_t row, int32_t column, std::string_view text);
  // Finishes the file and moves it over the target. Throws WorkbookError; the temporary
  // file is gone either way.
  void commit();

 private:
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* textFormat_ = nullptr;
  std::string buffer_;  // the library wants terminated texts
};

}  // namespace platform::excel
