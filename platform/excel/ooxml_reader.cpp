// .xlsx/.xlsm: the package's relationships lead from the root to the workbook, its sheets,
// shared strings and styles. Every part is parsed as it inflates and only what cell values need
// is kept; the <dimension> a writer claims is not trusted, the used range comes from the cells.
#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/excel/number_formats.h"
#include "platform/excel/ooxml_text.h"
#include "platform/excel/workbook.h"
#include "platform/excel/workbook_builder.h"
#include "platform/excel/xml_stream.h"
#include "platform/excel/zip_parts.h"
#include "platform/text/format_settings.h"

namespace platform::excel {
namespace {

// Every malformed input ends here, in the same WorkbookError(kCannotOpen), so the caller gets one
// "cannot open" answer whatever went wrong.
[[noreturn]] void fail() { throw WorkbookError(kCannotOpen); }

using Path = std::vector<std::string>;

// The path from the root is exactly these names.
bool at(const Path& path, std::initializer_list<std::string_view> names) {
  // Matches the whole path from the root, so {"workbook", "sheets", "sheet"} matches a <sheet>
  // directly under <sheets> under <workbook> and no deeper one.
  return path.size() == names.size() && std::equal(names.begin(), names.end(), path.begin());
}

// Succeeds only when from_chars reads the whole text without error: "12" gives 12, while "12a", ""
// or a value outside Int's range give nullopt.
template <class Int>
std::optional<Int> parseInteger(std::string_view s) {
  Int value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Leading spaces and plus signs and trailing spaces are dropped, because from_chars accepts
// neither; " +1.5 " reads as 1.5, and anything left over, such as "1,5", fails the file.
double parseNumber(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '+')) s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) fail();
  return value;
}

// "B3" -> row 3, column 2; anything outside XFD1048576 is a damaged file.
std::pair<int32_t, int32_t> parseCellRef(std::string_view ref) {
  int32_t column = 0;
  size_t i = 0;
  // Letters are read in base 26 with A as 1, ignoring case through the 0x20 bit: "AB" gives 1*26+2
  // = 28. At most four letters are taken, so a longer run leaves a letter for the row parse, which
  // then fails.
  while (i < ref.size() && i < 4 && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    column = column * 26 + ((ref[i] | 0x20) - 'a' + 1);
    ++i;
  }
  // The rest must be the row number alone, so "B" with no digits, "B0" and "B3x" all fail.
  const auto row = parseInteger<int32_t>(ref.substr(i));
  if (i == 0 || !row || *row < 1 || *row > kMaxRows || column > kMaxColumns) fail();
  return {*row, column};
}

// "xl/worksheets/../x.xml" style targets, relative to the folder of the part naming them.
std::string resolveTarget(std::string_view sourcePart, std::string_view target) {
  std::vector<std::string> parts;
  auto push = [&parts](std::string_view path) {
    size_t start = 0;
    // `<=` lets the piece after the last slash be taken. Empty pieces from "//" or a trailing
    // slash, and ".", are dropped; ".." removes the previous segment, or nothing at the root.
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      std::string_view piece = path.substr(start, end - start);
      if (piece == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!piece.empty() && piece != ".") {
        parts.emplace_back(piece);
      }
      start = end + 1;
    }
  };
  // A relative target starts from the source part's folder, and a target beginning with "/" starts
  // from the package root. So source "xl/workbook.xml" with "worksheets/sheet1.xml" gives
  // "xl/worksheets/sheet1.xml", and "/xl/styles.xml" gives "xl/styles.xml".
  if (target.empty() || target.front() != '/') {
    const size_t slash = sourcePart.rfind('/');
    if (slash != std::string_view::npos) push(sourcePart.substr(0, slash));
  }
  push(target);
  // Segments are joined without a leading slash, in the same form as the default part names used
  // below.
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// An ISO 8601 date cell (t="d"): "2024-01-31", "2024-01-31T08:30:00".
std::optional<double> parseIsoDate(std::string_view s) {
  text::DateTimeParts p;
  // Reads digits at a fixed position; nullopt when the string is too short or they are not all
  // digits.
  auto field = [&s](size_t at, size_t len) -> std::optional<int32_t> {
    if (s.size() < at + len) return std::nullopt;
    return parseInteger<int32_t>(s.substr(at, len));
  };
  auto y = field(0, 4), mo = field(5, 2), d = field(8, 2);
  // The day field succeeding means s has at least ten characters, so s[4] and s[7] are in range.
  if (!y || !mo || !d || s[4] != '-' || s[7] != '-') return std::nullopt;
  p.year = *y, p.month = *mo, p.day = *d;
  // A time needs 'T' at position 10, then hour and minute at 11 and 14. Seconds are read only from
  // nineteen characters on, so "2024-01-31T08:30" leaves second at its default.
  if (s.size() > 10) {
    auto h = field(11, 2), mi = field(14, 2);
    if (s[10] != 'T' || !h || !mi) return std::nullopt;
    p.hour = *h, p.minute = *mi;
    if (s.size() >= 19) {
      auto sec = field(17, 2);
      if (!sec) return std::nullopt;
      p.second = *sec;
    }
  }
  return text::encodeOleDate(p);
}

// Streams a part through the handler; false when the package has no such part.
bool parsePart(ZipParts& zip, const std::string& name, XmlHandler& handler) {
  // The part is parsed chunk by chunk as it inflates, so it is never held whole; finish runs only
  // for a part that exists.
  XmlStream xml(handler);
  if (!zip.stream(name, [&xml](std::string_view chunk) { xml.feed(chunk); })) return false;
  xml.finish();
  return true;
}

// Text gathered from the parts, never past what the workbook may still keep.
void gather(std::string& into, std::string_view chars, const WorkbookBuilder& builder) {
  // The builder sees the grown size before the append, so text gathered from a part counts against
  // what the workbook may still hold.
  builder.reserve(into.size() + chars.size());
  into.append(chars);
}

// What a table entry read from the package costs beside its texts.
constexpr uint64_t kEntryOverhead = 64;

struct Relationship {
  std::string type;  // the last segment of the type URI: "worksheet", "sharedStrings", ...
  std::string target;
};

// Collects one part's relationships by Id. An entry that lacks Id, Type or Target, or has
// TargetMode="External", is skipped, so an outside link never becomes a part name.
class RelationshipsHandler : public XmlHandler {
 public:
  RelationshipsHandler(std::string_view sourcePart, WorkbookBuilder& builder)
      : sourcePart_(sourcePart), builder_(builder) {}
  std::map<std::string, Relationship> relationships;

  void start(const Path& path, const char** a) override {
    if (!at(path, {"Relationships", "Relationship"})) return;
    const char* id = attribute(a, "Id");
    const char* type = attribute(a, "Type");
    const char* target = attribute(a, "Target");
    const char* mode = attribute(a, "TargetMode");
    if (!id || !type || !target || (mode && std::string_view(mode) == "External")) return;
    std::string_view t(type);
    // The type keeps what follows its last '/': ".../relationships/worksheet" gives "worksheet".
    // With no slash, rfind gives npos, npos + 1 is 0, and the whole type is kept.
    Relationship r{std::string(t.substr(t.rfind('/') + 1)), resolveTarget(sourcePart_, target)};
    // Each kept entry is charged to the builder, so a rels part with very many entries runs into
    // the held-bytes limit.
    builder_.charge(std::string_view(id).size() + r.type.size() + r.target.size() + kEntryOverhead);
    // A repeated Id replaces the earlier entry.
    relationships[id] = std::move(r);
  }
  void end(const Path&) override {}
  void text(const Path&, std::string_view) override {}

 private:
  std::string_view sourcePart_;
  WorkbookBuilder& builder_;
};

std::map<std::string, Relationship> readRelationships(ZipParts& zip, const std::string& sourcePart,
                                                      WorkbookBuilder& builder) {
  // The rels of "xl/workbook.xml" are read from "xl/_rels/workbook.xml.rels", and those of the
  // package root ("") from "_rels/.rels". A missing rels part gives an empty map.
  const size_t slash = sourcePart.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : sourcePart.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? sourcePart : sourcePart.substr(slash + 1);
  RelationshipsHandler handler(sourcePart, builder);
  parsePart(zip, folder + "_rels/" + file + ".rels", handler);
  return std::move(handler.relationships);
}

struct SheetEntry {
  std::string name, relationship;
};

class WorkbookHandler : public XmlHandler {
 public:
  explicit WorkbookHandler(WorkbookBuilder& builder) : builder_(builder) {}
  std::vector<SheetEntry> sheets;
  double dateOffset = 0;

  void start(const Path& path, const char** a) override {
    if (path.size() == 1) {
      // The root element must be <workbook>; any other root fails the file.
      if (path[0] != "workbook") fail();
    } else if (at(path, {"workbook", "workbookPr"})) {
      // Serial numbers of a workbook in the 1904 system count from 1904-01-01.
      const char* d1904 = attribute(a, "date1904");
      if (d1904 && (std::string_view(d1904) == "1" || std::string_view(d1904) == "true")) dateOffset = 1462;
    } else if (at(path, {"workbook", "sheets", "sheet"})) {
      const char* name = attribute(a, "name");
      const char* id = attribute(a, "id", true);
      // A sheet without a name or relationship id fails the whole file rather than being skipped;
      // sheets keep their document order.
      if (!name || !id) fail();
      builder_.charge(std::string_view(name).size() + std::string_view(id).size() + kEntryOverhead);
      sheets.push_back({name, id});
    }
  }
  void end(const Path&) override {}
  void text(const Path&, std::string_view) override {}

 private:
  WorkbookBuilder& builder_;
};

// For each cell style index: whether its number format shows a date or time.
class StylesHandler : public XmlHandler {
 public:
  explicit StylesHandler(WorkbookBuilder& builder) : builder_(builder) {}

  // Custom formats are kept by id. The <xf> entries are kept in order, because a cell's s
  // attribute is an index into cellXfs.
  void start(const Path& path, const char** a) override {
    if (at(path, {"styleSheet", "numFmts", "numFmt"})) {
      const char* id = attribute(a, "numFmtId");
      const char* code = attribute(a, "formatCode");
      if (!id || !code) return;
      builder_.charge(kEntryOverhead);
      if (auto n = parseInteger<int32_t>(id)) customIsDate_[*n] = isDateFormatCode(code);
    } else if (at(path, {"styleSheet", "cellXfs", "xf"})) {
      const char* id = attribute(a, "numFmtId");
      builder_.charge(sizeof(int32_t));
      // An <xf> without numFmtId has format 0; one that does not parse gets -1, which can only
      // match a custom format and is never a built-in date.
      formats_.push_back(id ? parseInteger<int32_t>(id).value_or(-1) : 0);
    }
  }
  void end(const Path&) override {}
  void text(const Path&, std::string_view) override {}

  std::vector<bool> dateStyles() const {
    std::vector<bool> out;
    out.reserve(formats_.size());
    for (int32_t id : formats_) {
      auto custom = customIsDate_.find(id);
      // A custom format with the same id decides ahead of the built-in meaning of that id.
      out.push_back(custom != customIsDate_.end() ? custom->second : id >= 0 && isBuiltInDateFormat(id));
    }
    return out;
  }

 private:
  WorkbookBuilder& builder_;
  std::map<int32_t, bool> customIsDate_;
  std::vector<int32_t> formats_;
};

// The text of an <si> or <is>: plain <t>, or the runs' <t>; phonetic runs (<rPh>) are not
// text. Each <t> is decoded on its own, as its escapes cannot span two of them.
class RichText {
 public:
  explicit RichText(const WorkbookBuilder& builder) : builder_(builder) {}
  // path relative to the <si> or <is>: {"t"} or {"r", "t"}.
  static bool isText(const Path& path, size_t base) {
    // With base pointing past the <si> or <is>, <t> gives n = 1 and <r><t> gives n = 2; <rPh><t>
    // matches neither, so phonetic text is left out.
    const size_t n = path.size() - base;
    return (n == 1 && path[base] == "t") || (n == 2 && path[base] == "r" && path[base + 1] == "t");
  }
  void clear() { value_.clear(); }
  void text(std::string_view chars) { gather(t_, chars, builder_); }
  void endT() {
    // Each <t> is decoded and appended as it closes, and its raw buffer is then emptied for the
    // next one.
    value_ += decodeOoxmlEscapes(t_);
    t_.clear();
  }
  const std::string& value() const { return value_; }

 private:
  const WorkbookBuilder& builder_;
  std::string value_, t_;
};

class SharedStringsHandler : public XmlHandler {
 public:
  explicit SharedStringsHandler(WorkbookBuilder& builder) : builder_(builder), text_(builder) {}
  uint32_t first = 0, count = 0;

  void start(const Path& path, const char**) override {
    // Each <si> starts from empty text, so nothing carries over from the previous string.
    if (at(path, {"sst", "si"})) text_.clear();
  }
  void end(const Path& path) override {
    // A closing <t> inside the <si> is added to the string first; the closing </si> then hands the
    // whole string to the builder.
    if (path.size() > 2 && path[0] == "sst" && path[1] == "si" && RichText::isText(path, 2)) text_.endT();
    if (!at(path, {"sst", "si"})) return;
    const uint32_t index = builder_.addText(text_.value());
    // first is the builder's index for the first string. The sheet reader adds a cell's
    // shared-string index to first and checks that index against count.
    if (count++ == 0) first = index;
  }
  void text(const Path& path, std::string_view chars) override {
    if (path.size() > 2 && path[0] == "sst" && path[1] == "si" && RichText::isText(path, 2)) text_.text(chars);
  }

 private:
  WorkbookBuilder& builder_;
  RichText text_;
};

struct SharedStrings {
  uint32_t first = 0, count = 0;
};

class SheetHandler : public XmlHandler {
 public:
  SheetHandler(const SharedStrings& strings, const std::vector<bool>& dateStyles, double dateOffset,
               WorkbookBuilder& builder)
      : strings_(strings), dateStyles_(dateStyles), dateOffset_(dateOffset), sheet_(builder), inline_(builder) {}

  void start(const Path& path, const char** a) override {
    // Only elements under worksheet/sheetData matter here.
    if (path.size() < 3 || path[0] != "worksheet" || path[1] != "sheetData") return;
    if (at(path, {"worksheet", "sheetData", "row"})) {
      // A row without r follows the previous one, so after row 4 it is row 5. lastColumn_ is reset
      // so that the row's first cell without r is column 1.
      int32_t r = lastRow_ + 1;
      if (const char* attr = attribute(a, "r")) {
        auto n = parseInteger<int32_t>(attr);
        if (!n || *n < 1) fail();
        r = *n;
      }
      if (r > kMaxRows) fail();
      lastRow_ = r;
      lastColumn_ = 0;
    } else if (at(path, {"worksheet", "sheetData", "row", "c"})) {
      // A cell without r takes the current row and the next column: in row 3, <c r="B3"/> followed
      // by <c/> gives C3. A cell with r takes both row and column from it.
      row_ = lastRow_;
      column_ = lastColumn_ + 1;
      if (const char* ref = attribute(a, "r")) std::tie(row_, column_) = parseCellRef(ref);
      if (column_ > kMaxColumns) fail();
      lastColumn_ = column_;
      const char* type = attribute(a, "t");
      // A cell with no t attribute is a number.
      type_ = type ? type : "n";
      const char* style = attribute(a, "s");
      const std::optional<uint32_t> s = style ? parseInteger<uint32_t>(style) : std::nullopt;
      // A style index that is missing, does not parse or lies past the style table counts as not a
      // date style.
      isDateStyle_ = s && *s < dateStyles_.size() && dateStyles_[*s];
      // Per-cell state is reset so that nothing from the previous cell carries over.
      value_.clear();
      inline_.clear();
      hasValue_ = hasInline_ = false;
    } else if (at(path, {"worksheet", "sheetData", "row", "c", "v"})) {
      hasValue_ = true;
    } else if (at(path, {"worksheet", "sheetData", "row", "c", "is"})) {
      hasInline_ = true;
    }
  }

  void end(const Path& path) override {
    // The end of a <t> in an <is> closes a piece of inline text; the end of a <c> stores the cell.
    if (path.size() > 5 && path[4] == "is" && isCell(path) && RichText::isText(path, 5)) inline_.endT();
    else if (at(path, {"worksheet", "sheetData", "row", "c"})) addCell();
  }

  void text(const Path& path, std::string_view chars) override {
    // <v> text is appended, so text that arrives in several calls joins up.
    if (path.size() == 5 && path[4] == "v" && isCell(path)) gather(value_, chars, sheet_);
    else if (path.size() > 5 && path[4] == "is" && isCell(path) && RichText::isText(path, 5)) inline_.text(chars);
  }

 private:
  static bool isCell(const Path& path) {
    return path[0] == "worksheet" && path[1] == "sheetData" && path[2] == "row" && path[3] == "c";
  }

  void addTextCell(CellKind kind, std::string_view value) {
    sheet_.addText(row_, column_, kind, sheet_.addText(value));
  }

  void addCell() {
    // An inline string prefers its <is> text, then a <v>, and is otherwise an empty cell.
    if (type_ == "inlineStr") {
      if (hasInline_) addTextCell(CellKind::Text, inline_.value());
      else if (hasValue_) addTextCell(CellKind::Text, value_);
      else sheet_.addEmpty(row_, column_);
      return;
    }
    // A cell of any other type without a <v> is stored as empty.
    if (!hasValue_) {
      sheet_.addEmpty(row_, column_);
      return;
    }
    if (type_ == "s") {
      auto index = parseInteger<uint32_t>(value_);
      // With no shared-strings part, count is 0, so every "s" cell fails the file.
      if (!index || *index >= strings_.count) fail();
      sheet_.addText(row_, column_, CellKind::Text, strings_.first + *index);
    } else if (type_ == "str") {
      addTextCell(CellKind::Text, value_);
    } else if (type_ == "b") {
      // A Boolean is stored as the number 1 or 0; only "1" and "true" count as true.
      sheet_.addNumber(row_, column_, CellKind::Boolean, value_ == "1" || value_ == "true" ? 1 : 0);
    } else if (type_ == "e") {
      // An error cell keeps its text, such as "#N/A", under the Error kind.
      addTextCell(CellKind::Error, value_);
    } else if (type_ == "d") {
      // A t="d" value that does not parse as an ISO date is kept as text.
      if (auto date = parseIsoDate(value_)) sheet_.addNumber(row_, column_, CellKind::Date, *date);
      else addTextCell(CellKind::Text, value_);
    } else if (type_ == "n") {
      const double number = parseNumber(value_);
      // A number in a date style becomes a Date, shifted by the workbook's dateOffset_ when the
      // 1904 system is used.
      if (isDateStyle_) sheet_.addNumber(row_, column_, CellKind::Date, number + dateOffset_);
      else sheet_.addNumber(row_, column_, CellKind::Number, number);
    } else {
      // Any other t value fails the file.
      fail();
    }
  }

  const SharedStrings& strings_;
  const std::vector<bool>& dateStyles_;
  double dateOffset_;
  WorkbookBuilder& sheet_;
  int32_t lastRow_ = 0, lastColumn_ = 0;
  // The cell being read.
  int32_t row_ = 0, column_ = 0;
  std::string type_, value_;
  RichText inline_;
  bool isDateStyle_ = false, hasValue_ = false, hasInline_ = false;
};

std::string officeDocumentPart(ZipParts& zip, WorkbookBuilder& builder) {
  // std::map iterates in Id order, so the first officeDocument relationship by Id names the
  // workbook part; with none, the default is used.
  for (const auto& [id, rel] : readRelationships(zip, "", builder))
    if (rel.type == "officeDocument") return rel.target;
  return "xl/workbook.xml";
}

}  // namespace

Workbook readOoxmlWorkbook(const RegularFile& file, const ReaderLimits& limits) {
  // Both limits apply from here on: the zip bounds inflated bytes, and the builder bounds what the
  // workbook holds, charged by every handler.
  ZipParts zip(file, limits.maxInflatedBytes);
  WorkbookBuilder builder(limits.maxHeldBytes);
  const std::string workbookPart = officeDocumentPart(zip, builder);
  WorkbookHandler workbook(builder);
  // A missing workbook part fails the file.
  if (!parsePart(zip, workbookPart, workbook)) fail();

  const std::map<std::string, Relationship> rels = readRelationships(zip, workbookPart, builder);
  // Default names are used when the rels name no such parts; a later relationship of the same type
  // in Id order wins. A missing strings or styles part is ignored, leaving no shared strings or no
  // date styles.
  std::string stringsPart = "xl/sharedStrings.xml", stylesPart = "xl/styles.xml";
  for (const auto& [id, rel] : rels) {
    if (rel.type == "sharedStrings") stringsPart = rel.target;
    if (rel.type == "styles") stylesPart = rel.target;
  }
  SharedStringsHandler sharedStrings(builder);
  parsePart(zip, stringsPart, sharedStrings);
  const SharedStrings strings{sharedStrings.first, sharedStrings.count};
  StylesHandler styles(builder);
  parsePart(zip, stylesPart, styles);
  // Shared strings and styles are read before any sheet, because each SheetHandler keeps
  // references to both for its whole parse.
  const std::vector<bool> dateStyles = styles.dateStyles();

  for (const SheetEntry& entry : workbook.sheets) {
    auto rel = rels.find(entry.relationship);
    // A sheet whose relationship id is missing from the workbook's rels fails the file.
    if (rel == rels.end()) fail();
    // A sheet whose relationship is not a worksheet is added by name as a chart sheet, and its
    // part is not parsed.
    if (rel->second.type != "worksheet") {
      builder.addChartSheet(entry.name);
      continue;
    }
    builder.beginWorksheet(entry.name);
    SheetHandler sheet(strings, dateStyles, workbook.dateOffset, builder);
    // A worksheet whose part is missing fails the file.
    if (!parsePart(zip, rel->second.target, sheet)) fail();
  }
  return builder.finish();
}

}  // namespace platform::excel
