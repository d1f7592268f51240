// .xlsx/.xlsm: the package's relationships lead from the root to the workbook, its sheets,
// shared strings and styles. Only what cell values need is read; the <dimension> a writer
// claims is not trusted, the used range comes from the cells themselves.
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/excel/number_formats.h"
#include "platform/excel/workbook.h"
#include "platform/excel/workbook_builder.h"
#include "platform/excel/zip_parts.h"
#include "platform/text/format_settings.h"

namespace platform::excel {
namespace {

[[noreturn]] void fail() { throw WorkbookError(kCannotOpen); }

std::string_view localName(const char* name) {
  std::string_view n(name);
  const size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c : node.children())
    if (localName(c.name()) == name) return c;
  return {};
}

// An attribute by local name ("r:id" and "id" alike when prefixed is set, only unprefixed otherwise).
const char* attribute(pugi::xml_node node, std::string_view name, bool prefixed = false) {
  for (pugi::xml_attribute a : node.attributes()) {
    std::string_view full(a.name());
    const bool hasPrefix = full.find(':') != std::string_view::npos;
    if (hasPrefix == prefixed && localName(a.name()) == name) return a.value();
  }
  return nullptr;
}

struct Document {
  std::string text;  // parsed in place: must outlive the tree
  pugi::xml_document tree;
};

std::unique_ptr<Document> parse(std::string text) {
  auto doc = std::make_unique<Document>();
  doc->text = std::move(text);
  const pugi::xml_parse_result result = doc->tree.load_buffer_inplace(
      doc->text.data(), doc->text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!result) fail();
  return doc;
}

template <class Int>
std::optional<Int> parseInteger(std::string_view s) {
  Int value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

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
  while (i < ref.size() && i < 4 && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    column = column * 26 + ((ref[i] | 0x20) - 'a' + 1);
    ++i;
  }
  const auto row = parseInteger<int32_t>(ref.substr(i));
  if (i == 0 || !row || *row < 1 || *row > kMaxRows || column > kMaxColumns) fail();
  return {*row, column};
}

// "xl/worksheets/../x.xml" style targets, relative to the folder of the part naming them.
std::string resolveTarget(std::string_view sourcePart, std::string_view target) {
  std::vector<std::string> parts;
  auto push = [&parts](std::string_view path) {
    size_t start = 0;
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
  if (target.empty() || target.front() != '/') {
    const size_t slash = sourcePart.rfind('/');
    if (slash != std::string_view::npos) push(sourcePart.substr(0, slash));
  }
  push(target);
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

struct Relationship {
  std::string type;  // the last segment of the type URI: "worksheet", "sharedStrings", ...
  std::string target;
};

std::map<std::string, Relationship> readRelationships(ZipParts& zip, const std::string& sourcePart) {
  const size_t slash = sourcePart.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : sourcePart.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? sourcePart : sourcePart.substr(slash + 1);
  std::map<std::string, Relationship> rels;
  std::optional<std::string> text = zip.read(folder + "_rels/" + file + ".rels");
  if (!text) return rels;
  auto doc = parse(std::move(*text));
  for (pugi::xml_node r : child(doc->tree, "Relationships").children()) {
    if (localName(r.name()) != "Relationship") continue;
    const char* id = attribute(r, "Id");
    const char* type = attribute(r, "Type");
    const char* target = attribute(r, "Target");
    const char* mode = attribute(r, "TargetMode");
    if (!id || !type || !target || (mode && std::string_view(mode) == "External")) continue;
    std::string_view t(type);
    rels[id] = {std::string(t.substr(t.rfind('/') + 1)), resolveTarget(sourcePart, target)};
  }
  return rels;
}

// The text of an <si> or <is>: plain <t>, or the runs' <t>; phonetic runs (<rPh>) are not text.
void appendRichText(pugi::xml_node node, std::string& out) {
  for (pugi::xml_node c : node.children()) {
    const std::string_view name = localName(c.name());
    if (name == "t") out += c.child_value();
    else if (name == "r") out += child(c, "t").child_value();
  }
}

// Each shared string kept once, by its index among the workbook's texts.
std::vector<uint32_t> readSharedStrings(ZipParts& zip, const std::string& part, WorkbookBuilder& builder) {
  std::vector<uint32_t> strings;
  std::optional<std::string> text = zip.read(part);
  if (!text) return strings;
  auto doc = parse(std::move(*text));
  std::string value;
  for (pugi::xml_node si : child(doc->tree, "sst").children()) {
    if (localName(si.name()) != "si") continue;
    value.clear();
    appendRichText(si, value);
    strings.push_back(builder.addText(value));
  }
  return strings;
}

// For each cell style index: whether its number format shows a date or time.
std::vector<bool> readDateStyles(ZipParts& zip, const std::string& part) {
  std::vector<bool> dateStyles;
  std::optional<std::string> text = zip.read(part);
  if (!text) return dateStyles;
  auto doc = parse(std::move(*text));
  pugi::xml_node sheet = child(doc->tree, "styleSheet");
  std::map<int32_t, bool> customIsDate;
  for (pugi::xml_node f : child(sheet, "numFmts").children()) {
    const char* id = attribute(f, "numFmtId");
    const char* code = attribute(f, "formatCode");
    if (!id || !code) continue;
    if (auto n = parseInteger<int32_t>(id)) customIsDate[*n] = isDateFormatCode(code);
  }
  for (pugi::xml_node xf : child(sheet, "cellXfs").children()) {
    if (localName(xf.name()) != "xf") continue;
    const char* id = attribute(xf, "numFmtId");
    const std::optional<int32_t> n = id ? parseInteger<int32_t>(id) : std::optional<int32_t>(0);
    bool isDate = false;
    if (n) {
      auto custom = customIsDate.find(*n);
      isDate = custom != customIsDate.end() ? custom->second : isBuiltInDateFormat(*n);
    }
    dateStyles.push_back(isDate);
  }
  return dateStyles;
}

// An ISO 8601 date cell (t="d"): "2024-01-31", "2024-01-31T08:30:00".
std::optional<double> parseIsoDate(std::string_view s) {
  text::DateTimeParts p;
  auto field = [&s](size_t at, size_t len) -> std::optional<int32_t> {
    if (s.size() < at + len) return std::nullopt;
    return parseInteger<int32_t>(s.substr(at, len));
  };
  auto y = field(0, 4), mo = field(5, 2), d = field(8, 2);
  if (!y || !mo || !d || s[4] != '-' || s[7] != '-') return std::nullopt;
  p.year = *y, p.month = *mo, p.day = *d;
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

class SheetReader {
 public:
  SheetReader(const std::vector<uint32_t>& strings, const std::vector<bool>& dateStyles, double dateOffset,
              WorkbookBuilder& builder)
      : strings_(strings), dateStyles_(dateStyles), dateOffset_(dateOffset), sheet_(builder) {}

  void read(std::string text) {
    auto doc = parse(std::move(text));
    pugi::xml_node data = child(child(doc->tree, "worksheet"), "sheetData");
    int32_t lastRow = 0;
    for (pugi::xml_node row : data.children()) {
      if (localName(row.name()) != "row") continue;
      int32_t r = lastRow + 1;
      if (const char* attr = attribute(row, "r")) {
        auto n = parseInteger<int32_t>(attr);
        if (!n || *n < 1 || *n > kMaxRows) fail();
        r = *n;
      }
      if (r > kMaxRows) fail();
      lastRow = r;
      int32_t lastColumn = 0;
      for (pugi::xml_node c : row.children()) {
        if (localName(c.name()) != "c") continue;
        int32_t cellRow = r, column = lastColumn + 1;
        if (const char* ref = attribute(c, "r")) std::tie(cellRow, column) = parseCellRef(ref);
        if (column > kMaxColumns) fail();
        lastColumn = column;
        readCell(c, cellRow, column);
      }
    }
  }

 private:
  void text(int32_t row, int32_t column, CellKind kind, std::string_view value) {
    sheet_.addText(row, column, kind, sheet_.addText(value));
  }

  void readCell(pugi::xml_node c, int32_t row, int32_t column) {
    const char* typeAttr = attribute(c, "t");
    const std::string_view type = typeAttr ? typeAttr : "n";
    pugi::xml_node v = child(c, "v");
    const std::string_view value = v.child_value();
    if (type == "inlineStr") {
      pugi::xml_node is = child(c, "is");
      std::string inline_;
      appendRichText(is, inline_);
      if (is || v) text(row, column, CellKind::Text, is ? std::string_view(inline_) : value);
      else sheet_.addEmpty(row, column);
      return;
    }
    if (!v) {
      sheet_.addEmpty(row, column);
      return;
    }
    if (type == "s") {
      auto index = parseInteger<uint32_t>(value);
      if (!index || *index >= strings_.size()) fail();
      sheet_.addText(row, column, CellKind::Text, strings_[*index]);
    } else if (type == "str") {
      text(row, column, CellKind::Text, value);
    } else if (type == "b") {
      sheet_.addNumber(row, column, CellKind::Boolean, value == "1" || value == "true" ? 1 : 0);
    } else if (type == "e") {
      text(row, column, CellKind::Error, value);
    } else if (type == "d") {
      if (auto date = parseIsoDate(value)) sheet_.addNumber(row, column, CellKind::Date, *date);
      else text(row, column, CellKind::Text, value);
    } else if (type == "n") {
      const double number = parseNumber(value);
      if (isDateStyle(c)) sheet_.addNumber(row, column, CellKind::Date, number + dateOffset_);
      else sheet_.addNumber(row, column, CellKind::Number, number);
    } else {
      fail();
    }
  }

  bool isDateStyle(pugi::xml_node c) const {
    const char* s = attribute(c, "s");
    if (!s) return false;
    auto index = parseInteger<uint32_t>(s);
    return index && *index < dateStyles_.size() && dateStyles_[*index];
  }

  const std::vector<uint32_t>& strings_;
  const std::vector<bool>& dateStyles_;
  double dateOffset_;
  WorkbookBuilder& sheet_;
};

std::string officeDocumentPart(ZipParts& zip) {
  for (const auto& [id, rel] : readRelationships(zip, ""))
    if (rel.type == "officeDocument") return rel.target;
  return "xl/workbook.xml";
}

}  // namespace

Workbook readOoxmlWorkbook(const std::filesystem::path& path, const ReaderLimits& limits) {
  ZipParts zip(path, limits.maxInflatedBytes);
  const std::string workbookPart = officeDocumentPart(zip);
  std::optional<std::string> workbookText = zip.read(workbookPart);
  if (!workbookText) fail();
  auto workbook = parse(std::move(*workbookText));
  pugi::xml_node root = child(workbook->tree, "workbook");
  if (!root) fail();

  // Serial numbers of a workbook in the 1904 system count from 1904-01-01.
  double dateOffset = 0;
  if (const char* d1904 = attribute(child(root, "workbookPr"), "date1904")) {
    const std::string_view v(d1904);
    if (v == "1" || v == "true") dateOffset = 1462;
  }

  const std::map<std::string, Relationship> rels = readRelationships(zip, workbookPart);
  std::string stringsPart = "xl/sharedStrings.xml", stylesPart = "xl/styles.xml";
  for (const auto& [id, rel] : rels) {
    if (rel.type == "sharedStrings") stringsPart = rel.target;
    if (rel.type == "styles") stylesPart = rel.target;
  }
  WorkbookBuilder builder(limits.maxHeldBytes);
  const std::vector<uint32_t> strings = readSharedStrings(zip, stringsPart, builder);
  const std::vector<bool> dateStyles = readDateStyles(zip, stylesPart);

  SheetReader reader(strings, dateStyles, dateOffset, builder);
  for (pugi::xml_node s : child(root, "sheets").children()) {
    if (localName(s.name()) != "sheet") continue;
    const char* name = attribute(s, "name");
    const char* id = attribute(s, "id", true);
    if (!name || !id) fail();
    auto rel = rels.find(id);
    if (rel == rels.end()) fail();
    if (rel->second.type != "worksheet") {
      builder.addChartSheet(name);
      continue;
    }
    std::optional<std::string> text = zip.read(rel->second.target);
    if (!text) fail();
    builder.beginWorksheet(name);
    reader.read(std::move(*text));
  }
  return builder.finish();
}

}  // namespace platform::excel
