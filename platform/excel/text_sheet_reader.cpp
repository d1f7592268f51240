// A .csv (comma-separated) or .txt (tab-separated) file read as Excel opens it: one sheet
// named after the file, fields in double quotes holding separators, line breaks and doubled
// quotes. Each field is kept as the text it is (a leading zero or a long number stays as
// written); an empty field is an empty cell. The file is UTF-8 (with or without its byte
// order mark) when it is valid UTF-8, else CP936.
#include <string>

#include "platform/excel/regular_file.h"
#include "platform/excel/workbook.h"
#include "platform/excel/workbook_builder.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace platform::excel {
namespace {

[[noreturn]] void fail() { throw WorkbookError(kCannotOpen); }

std::string readWhole(const RegularFile& file, uint64_t maxBytes) {
  if (file.size() > maxBytes) fail();
  std::string bytes(static_cast<size_t>(file.size()), '\0');
  bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
  return bytes;
}

std::string asUtf8(std::string bytes) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  return text::isValidUtf8(bytes) ? bytes : text::cp936ToUtf8Lossy(bytes);
}

class FieldReader {
 public:
  FieldReader(std::string_view text, char separator, WorkbookBuilder& sheet)
      : text_(text), separator_(separator), sheet_(sheet) {}

  void read() {
    size_t i = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (quoted_) {
        if (c == '"' && i + 1 < text_.size() && text_[i + 1] == '"') {
          field_ += '"';
          i += 2;
          continue;
        }
        if (c == '"') quoted_ = false;
        else field_ += c;
        ++i;
      } else if (c == '"' && field_.empty()) {
        quoted_ = true;
        ++i;
      } else if (c == separator_) {
        endField();
        ++i;
      } else if (c == '\r' || c == '\n') {
        endField();
        endRow();
        i += (c == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ? 2 : 1;
      } else {
        field_ += c;
        ++i;
      }
    }
    // A last line without its break.
    if (column_ > 1 || !field_.empty()) endField();
  }

 private:
  void endField() {
    if (row_ > kMaxRows || column_ > kMaxColumns) fail();
    if (!field_.empty()) sheet_.addText(row_, column_, CellKind::Text, sheet_.addText(field_));
    field_.clear();
    ++column_;
  }
  void endRow() {
    ++row_;
    column_ = 1;
  }

  std::string_view text_;
  char separator_;
  WorkbookBuilder& sheet_;
  std::string field_;
  bool quoted_ = false;
  int32_t row_ = 1, column_ = 1;
};

}  // namespace

Workbook readTextWorkbook(const RegularFile& file, char separator, const ReaderLimits& limits) {
  const std::string text = asUtf8(readWhole(file, limits.maxHeldBytes));
  WorkbookBuilder builder(limits.maxHeldBytes);
  // Excel names the sheet after the file, cut to the 31 characters a sheet name may have.
  std::u16string name = text::utf8ToUtf16(file.path().stem().string());
  if (name.size() > 31) name.resize(31);
  builder.beginWorksheet(text::utf16ToUtf8(name));
  FieldReader(text, separator, builder).read();
  return builder.finish();
}

}  // namespace platform::excel
