// BIFF8 (Excel 97 and later, and what office programs write as .xls) and BIFF5 (Excel 5.0/95):
// the globals substream holds the shared strings (BIFF8), the code page (BIFF5), the cell
// formats and the sheet list; each sheet's substream, found by its position, holds its cells.
// BIFF5 keeps its texts as code-page bytes in the cells themselves.
#include "platform/excel/biff_reader.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <strings.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/excel/biff_records.h"
#include "platform/excel/number_formats.h"
#include "platform/excel/regular_file.h"
#include "platform/text/code_page.h"
#include "platform/text/cp936.h"

namespace platform::excel {
namespace {

[[noreturn]] void fail() { throw WorkbookError(kCannotOpen); }

enum Record : uint16_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kDateMode = 0x0022,
  kCodePage = 0x0042,
  kFilePass = 0x002F,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kMulBlank = 0x00BE,
  kRString = 0x00D6,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kBlank = 0x0201,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kArray = 0x0221,
  kTable = 0x0236,
  kRk = 0x027E,
  kFormat = 0x041E,
  kShrFmla = 0x04BC,
  kBof = 0x0809,
};

constexpr uint16_t kBiff8 = 0x0600, kBiff5 = 0x0500;
// What a BIFF5 workbook without a CODEPAGE record was written in.
constexpr int kDefaultCodePage = 1252;
constexpr uint16_t kGlobals = 0x0005;
constexpr uint8_t kChartSheet = 2, kModuleSheet = 6;

template <class GObject>
struct GRef {
  GObject* p = nullptr;
  ~GRef() {
    if (p) g_object_unref(p);
  }
};

uint16_t u16At(const std::vector<uint8_t>& d, size_t at) {
  if (d.size() < at + 2) fail();
  return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

uint32_t u32At(const std::vector<uint8_t>& d, size_t at) {
  return u16At(d, at) | static_cast<uint32_t>(u16At(d, at + 2)) << 16;
}

double f64At(const std::vector<uint8_t>& d, size_t at) {
  if (d.size() < at + 8) fail();
  double v;
  std::memcpy(&v, d.data() + at, sizeof v);
  return v;
}

// An RK number: 30 bits of an integer or of a double's high bits, perhaps divided by 100.
double rkValue(uint32_t rk) {
  double v;
  if (rk & 0x02) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 0x01) ? v / 100 : v;
}

const char* errorText(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: fail();
  }
}

struct SheetEntry {
  uint32_t position;
  uint8_t type;
  std::string name;
};

class BiffReader {
 public:
  BiffReader(GsfInput* stream, WorkbookSink& sink) : records_(stream), sink_(sink) {}

  void read() {
    readGlobals();
    for (const SheetEntry& sheet : sheets_) {
      if (sheet.type == kModuleSheet) continue;  // a macro module is no sheet of the workbook
      if (sheet.type == kChartSheet) {
        sink_.addChartSheet(sheet.name);
        continue;
      }
      sink_.beginWorksheet(sheet.name);
      records_.seek(sheet.position);
      readSheet();
    }
  }

 private:
  // The globals' BOF says which BIFF the workbook is; every sheet's must say the same.
  void expectBof(std::optional<uint16_t> type) {
    if (!records_.next() || records_.type() != kBof) fail();
    const auto& d = records_.data();
    const uint16_t version = u16At(d, 0);
    if (version != (biff5_ ? kBiff5 : kBiff8) || (type && u16At(d, 2) != *type)) fail();
  }

  void readGlobals() {
    if (!records_.next() || records_.type() != kBof) fail();
    biff5_ = u16At(records_.data(), 0) == kBiff5;
    records_.pushBack();
    expectBof(kGlobals);
    for (;;) {
      if (!records_.next()) fail();
      const auto& d = records_.data();
      switch (records_.type()) {
        case kEof: return;
        case kFilePass: fail();  // encrypted: opening it needs the password's key
        case kDateMode: dateOffset_ = u16At(d, 0) == 1 ? 1462 : 0; break;
        case kCodePage:
          if (biff5_) codePage_ = codePage(u16At(d, 0));  // BIFF8 says 1200: its texts are UTF-16
          break;
        case kXf: xfFormats_.push_back(u16At(d, 2)); break;
        case kFormat: {
          RecordCursor in(records_, 2);
          customIsDate_[u16At(d, 0)] = isDateFormatCode(string(in, biff5_ ? 1 : 2));
          break;
        }
        case kSst: readSharedStrings(); break;
        case kBoundSheet: {
          if (d.size() < 6) fail();
          RecordCursor in(records_, 6);
          sheets_.push_back({u32At(d, 0), static_cast<uint8_t>(d[5] & 0x0F), string(in, 1)});
          break;
        }
        default: break;
      }
    }
  }

  // The table of unique strings, continued across as many CONTINUE records as it needs.
  void readSharedStrings() {
    if (sharedStringsRead_) fail();
    sharedStringsRead_ = true;
    const uint32_t count = u32At(records_.data(), 4);
    RecordCursor in(records_, 8);
    for (uint32_t i = 0; i < count; ++i) {
      // A table that ends before its count said ends at a string boundary.
      if (in.atRecordEnd() && !in.continueRecord()) break;
      const uint32_t index = sink_.addText(in.string(2));
      if (stringCount_ == 0) firstString_ = index;
      ++stringCount_;
    }
  }

  static std::unique_ptr<text::CodePageDecoder> codePage(int number) {
    try {
      return std::make_unique<text::CodePageDecoder>(number);
    } catch (const text::EncodingError&) {
      fail();  // texts in a code page we cannot read would read as something else
    }
  }

  // A text as the workbook stores it: BIFF8's Unicode string, BIFF5's code-page bytes.
  std::string string(RecordCursor& in, int lengthBytes) {
    if (!biff5_) return in.string(lengthBytes);
    if (!codePage_) codePage_ = codePage(kDefaultCodePage);
    return codePage_->toUtf8(in.byteString(lengthBytes));
  }

  bool isDate(uint16_t xf) const {
    if (xf >= xfFormats_.size()) return false;
    const uint16_t format = xfFormats_[xf];
    auto custom = customIsDate_.find(format);
    return custom != customIsDate_.end() ? custom->second : isBuiltInDateFormat(format);
  }

  void number(int32_t row, int32_t column, uint16_t xf, double value) {
    if (isDate(xf)) sink_.addNumber(row, column, CellKind::Date, value + dateOffset_);
    else sink_.addNumber(row, column, CellKind::Number, value);
  }

  void text(int32_t row, int32_t column, CellKind kind, std::string_view value) {
    sink_.addText(row, column, kind, sink_.addText(value));
  }

  void readSheet() {
    expectBof(std::nullopt);
    int nested = 0;  // an embedded chart's own substream inside the sheet's
    std::optional<std::pair<int32_t, int32_t>> formulaText;  // the cell whose STRING comes next
    for (;;) {
      if (!records_.next()) fail();
      const uint16_t type = records_.type();
      const auto& d = records_.data();
      if (type == kBof) {
        ++nested;
        continue;
      }
      if (type == kEof) {
        if (nested-- > 0) continue;
        if (formulaText) fail();
        return;
      }
      if (nested > 0) continue;
      if (formulaText) {
        // A text formula's value follows in a STRING record, after any shared or array formula.
        if (type == kShrFmla || type == kArray || type == kTable) continue;
        if (type != kString) fail();
        RecordCursor in(records_);
        text(formulaText->first, formulaText->second, CellKind::Text, string(in, 2));
        formulaText.reset();
        continue;
      }
      if (type != kNumber && type != kRk && type != kMulRk && type != kLabelSst && type != kLabel &&
          type != kRString && type != kBlank && type != kMulBlank && type != kBoolErr && type != kFormula)
        continue;
      const int32_t row = u16At(d, 0) + 1;
      const int32_t column = u16At(d, 2) + 1;
      switch (type) {
        case kNumber: number(row, column, u16At(d, 4), f64At(d, 6)); break;
        case kRk: number(row, column, u16At(d, 4), rkValue(u32At(d, 6))); break;
        case kMulRk: {
          if (d.size() < 6) fail();
          const size_t count = (d.size() - 6) / 6;
          for (size_t i = 0; i < count; ++i)
            number(row, column + static_cast<int32_t>(i), u16At(d, 4 + 6 * i), rkValue(u32At(d, 6 + 6 * i)));
          break;
        }
        case kLabelSst: {
          const uint32_t index = u32At(d, 6);
          if (index >= stringCount_) fail();
          sink_.addText(row, column, CellKind::Text, firstString_ + index);
          break;
        }
        case kLabel:
        case kRString: {
          RecordCursor in(records_, 6);
          text(row, column, CellKind::Text, string(in, 2));
          break;
        }
        case kBlank: sink_.addEmpty(row, column); break;
        case kMulBlank: {
          if (d.size() < 6) fail();
          sink_.addEmpty(row, column);
          sink_.addEmpty(row, column + static_cast<int32_t>((d.size() - 6) / 2) - 1);
          break;
        }
        case kBoolErr: {
          if (d.size() < 8) fail();
          if (d[7]) text(row, column, CellKind::Error, errorText(d[6]));
          else sink_.addNumber(row, column, CellKind::Boolean, d[6] ? 1 : 0);
          break;
        }
        case kFormula: formula(row, column, d, formulaText); break;
        default: break;
      }
    }
  }

  // A formula cell's cached value: a number, or a marker (its last two bytes 0xFFFF) saying
  // it is a text (in the next STRING record), a Boolean, an error or the empty text.
  void formula(int32_t row, int32_t column, const std::vector<uint8_t>& d,
               std::optional<std::pair<int32_t, int32_t>>& formulaText) {
    if (d.size() < 14) fail();
    if (u16At(d, 12) != 0xFFFF) {
      number(row, column, u16At(d, 4), f64At(d, 6));
      return;
    }
    switch (d[6]) {
      case 0: formulaText.emplace(row, column); break;
      case 1: sink_.addNumber(row, column, CellKind::Boolean, d[8] ? 1 : 0); break;
      case 2: text(row, column, CellKind::Error, errorText(d[8])); break;
      case 3: text(row, column, CellKind::Text, ""); break;
      default: fail();
    }
  }

  BiffRecords records_;
  WorkbookSink& sink_;
  bool biff5_ = false;
  std::unique_ptr<text::CodePageDecoder> codePage_;
  double dateOffset_ = 0;
  std::vector<uint16_t> xfFormats_;
  std::map<uint16_t, bool> customIsDate_;
  bool sharedStringsRead_ = false;
  uint32_t firstString_ = 0, stringCount_ = 0;
  std::vector<SheetEntry> sheets_;
};

}  // namespace

void readBiffFile(const std::filesystem::path& path, WorkbookSink& sink) {
  std::FILE* opened = RegularFile(path).openStream();
  if (!opened) fail();
  GRef<GsfInput> file;
  file.p = gsf_input_stdio_new_FILE(path.c_str(), opened, FALSE);
  if (!file.p) {
    std::fclose(opened);
    fail();
  }
  GRef<GsfInfile> compound;
  compound.p = gsf_infile_msole_new(file.p, nullptr);
  if (!compound.p) fail();
  // A file saved for both Excel 97 and Excel 5.0/95 holds both streams: the newer one is read.
  GRef<GsfInput> stream;
  for (const char* wanted : {"Workbook", "Book"}) {
    for (int i = 0; i < gsf_infile_num_children(compound.p) && !stream.p; ++i) {
      const char* name = gsf_infile_name_by_index(compound.p, i);
      if (name && strcasecmp(name, wanted) == 0) stream.p = gsf_infile_child_by_index(compound.p, i);
    }
  }
  if (!stream.p) fail();  // no workbook: an encrypted OOXML package, or another document
  BiffReader(stream.p, sink).read();
}

void readBiffStream(std::string_view stream, WorkbookSink& sink) {
  GRef<GsfInput> input;
  input.p = gsf_input_memory_new(reinterpret_cast<const guint8*>(stream.data()), static_cast<gsf_off_t>(stream.size()),
                                 FALSE);
  if (!input.p) fail();
  BiffReader(input.p, sink).read();
}

}  // namespace platform::excel
