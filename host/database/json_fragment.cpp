/*
 * Turns a row set into the text fragment pages parse, or into the one-line error form. fieldsOf
 * keeps only the columns that map to a field type and gives each one an escaped, unique name.
 * estimateSize then reserves the output, and WriteJsonFragment writes a count line, one object per
 * row with one "name":"value" token per CR LF line, and a column list with type names. Row values
 * turn quotes into full-width marks, while error messages get plain JSON escapes. QueryToJson runs
 * the text and turns any database error from the query into the error form.
 */
#include "host/database/json_fragment.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "host/database/cell_text.h"
#include "host/database/sql_helper.h"
#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/ado/param_parser.h"

namespace halvane {
namespace {

using platform::ado::ColumnInfo;
using platform::ado::RowSet;

// Every token line ends in CR LF, because pages split the fragment by line.
constexpr std::string_view kCrLf = "\r\n";
// Follows the count line only when there are rows, and opens the table array that the row objects
// fill.
constexpr std::string_view kRowsHeader =
    ",\"result\" :\"1\",\"returnval\" :\"操作成功\",\"pageIndex\":\"1\",\"table\":[";
// Stands in for the whole table when the count is zero or negative; the column list still follows
// it.
constexpr std::string_view kNoRows = ",\"result\" :\"0\",\"returnval\" :\"暂时没有结果\"";
// Opens the error form, which has no leading comma, no count line and no column list.
constexpr std::string_view kErrorHead = "\"result\" :\"-1\",\"returnval\" :\"";

// Quotes become the full-width marks pages have always received. Backslashes and control
// characters are escaped too, so a value can never break the text the page parses.
bool needsEscape(unsigned char c) { return c < 0x20 || c == '\'' || c == '"' || c == '\\'; }

void appendControlEscape(std::string& out, char c) {
  switch (c) {
    case '\r': out += "\\r"; break;
    case '\n': out += "\\n"; break;
    case '\t': out += "\\t"; break;
    default: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\u00";
      out.push_back(kHex[(c >> 4) & 0xF]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

// The engine's message reaches the page exactly: only what JSON itself needs is escaped.
void appendJsonEscaped(std::string& out, std::string_view message) {
  // Unlike appendEscaped, a quote gets a backslash instead of becoming a full-width mark, and an
  // apostrophe passes through unchanged.
  for (const char c : message) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      appendControlEscape(out, c);
    } else {
      out.push_back(c);
    }
  }
}

// Copies each run of plain bytes with one append; run marks where the pending run starts. For a"b,
// reaching the quote at i=1 appends "a" and then the full-width mark, sets run to 2, and the final
// append adds "b".
void appendEscaped(std::string& out, std::string_view value) {
  size_t run = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (!needsEscape(static_cast<unsigned char>(c))) continue;
    out.append(value.data() + run, i - run);
    run = i + 1;
    switch (c) {
      // The full-width marks take several UTF-8 bytes, so escaped text can be longer than its
      // input.
      case '\'': out += "‘"; break;  // U+2018
      case '"': out += "“"; break;   // U+201C
      case '\\': out += "\\\\"; break;
      default: appendControlEscape(out, c);
    }
  }
  // Appends the trailing run; a value that needs no escaping is copied whole here in a single
  // append.
  out.append(value.data() + run, value.size() - run);
}

// The comparison ignores case, so a name that differs from a taken one only in case still counts
// as taken.
bool nameTaken(const std::vector<std::string>& names, std::string_view candidate) {
  for (const std::string& n : names)
    if (platform::ado::equalsIgnoreCase(n, candidate)) return true;
  return false;
}

// One kept column, with its text pieces built once so the row loop only has to append.
struct Field {
  int32_t column;  // ordinal in the row set: values are taken from there
  std::string name;
  std::string_view typeName;
  std::string valueHead;  // "NAME":"
  std::string nullLine;   // "NAME":"" CR LF
};

// Room for the whole fragment, so it is written without growing.
size_t estimateSize(const RowSet& rows, const std::vector<Field>& fields) {
  // A negative record count is treated as zero rows.
  const auto count = static_cast<size_t>(std::max<int64_t>(rows.recordCount(), 0));
  size_t bytes = 512 + count * 10;
  // Per field this adds the name plus 32 bytes of quotes and separators for each row, the column's
  // text bytes times 5/4 for escaping growth, and 64 bytes for its column-list entry. For 100
  // rows, a 4-byte name and 2000 text bytes that is 3600 + 2500 + 64 = 6164.
  for (const Field& f : fields) bytes += count * (f.name.size() + 32) + rows.textBytes(f.column) * 5 / 4 + 64;
  return bytes;
}

std::vector<Field> fieldsOf(const RowSet& rows) {
  std::vector<Field> fields;
  std::vector<std::string> names;
  // j stays the row-set ordinal even when columns are skipped, so a Field's column can differ from
  // its FieldIndex in the column list.
  for (int32_t j = 0; j < rows.columnCount(); ++j) {
    const ColumnInfo& c = rows.column(j);
    const auto type = platform::ado::fieldTypeOfColumn(c);
    if (!type) continue;  // not a field: left out everywhere
    // Names are escaped as values are, so that no column name can break the text the page
    // parses; uniqueness is judged on the name as written.
    std::string name;
    appendEscaped(name, c.name);
    // An empty name becomes COLUMN1, or the first free COLUMNn. A repeated ID becomes ID_1, or
    // ID_2 if ID_1 is taken, and id after ID also becomes id_1.
    if (name.empty() || nameTaken(names, name)) {
      const std::string base = name.empty() ? "COLUMN" : name + "_";
      for (int n = 1;; ++n) {
        std::string candidate = base + std::to_string(n);
        if (!nameTaken(names, candidate)) {
          name = std::move(candidate);
          break;
        }
      }
    }
    // Recording the final name means later columns are checked against renamed names as well.
    names.push_back(name);
    std::string head = "\"" + name + "\":\"";
    std::string nullLine = head + "\"\r\n";
    fields.push_back({j, std::move(name), platform::ado::fieldTypeName(static_cast<int32_t>(*type)), std::move(head),
                      std::move(nullLine)});
  }
  return fields;
}

}  // namespace

std::string WriteJsonFragment(const RowSet& rows) {
  const std::vector<Field> fields = fieldsOf(rows);
  const int64_t count = rows.recordCount();
  std::string out;
  out.reserve(estimateSize(rows, fields));
  // Reused for every non-text cell, so converting a cell does not allocate a fresh string each
  // time.
  std::string scratch;
  // colcount counts the kept fields, not every column of the row set.
  out += "\"recordcount\":\"" + std::to_string(count) + "\",\"colcount\":\"" + std::to_string(fields.size()) + "\"";
  out += kCrLf;
  if (count <= 0) {
    out += kNoRows;
    out += kCrLf;
  } else {
    out += kRowsHeader;
    out += kCrLf;
    for (int64_t i = 0; i < count; ++i) {
      if (i > 0) out += ",\r\n";
      out += "{\r\n";
      for (size_t j = 0; j < fields.size(); ++j) {
        if (j > 0) out += ",\r\n";
        const Field& f = fields[j];
        const auto cell = rows.cell(i, f.column);
        // A null cell writes "NAME":"", which the page cannot tell apart from empty text.
        if (cell.isNull()) {
          out += f.nullLine;
          continue;
        }
        out += f.valueHead;
        // Text cells are escaped straight from the cell. Other kinds are first converted by
        // AppendCellText, which can throw DbError for raw bytes.
        if (cell.kind == platform::ado::ValueKind::Text) {
          appendEscaped(out, cell.text);
        } else {
          scratch.clear();
          AppendCellText(scratch, cell, rows.column(f.column));
          appendEscaped(out, scratch);
        }
        out += "\"\r\n";
      }
      out += "}\r\n";
    }
    out += "]\r\n";
  }
  // The column list is written even when there are no rows.
  out += ",\"col\":[\r\n";
  for (size_t j = 0; j < fields.size(); ++j) {
    if (j > 0) out += ",\r\n";
    // FieldIndex is the 0-based position among the kept fields.
    out += "{\"FieldIndex\":\"" + std::to_string(j) + "\",\"FieldType\":\"";
    out += fields[j].typeName;
    out += "\",\"FieldName\":\"" + fields[j].name + "\"}\r\n";
  }
  out += "]\r\n\r\n";
  return out;
}

std::string JsonErrorFragment(std::string_view message) {
  std::string out(kErrorHead);
  appendJsonEscaped(out, message);
  out += "\"\r\n";
  return out;
}

// GetConnection runs outside the try, so a failure to connect escapes. Errors from the query and
// from writing the fragment both become the error form.
std::string QueryToJson(SqlHelper& sql, std::string_view text) {
  platform::ado::Database& db = sql.GetConnection();
  try {
    const RowSetPtr rows = db.session().open(text);
    return WriteJsonFragment(*rows);
  } catch (const platform::ado::DbError& e) {
    return JsonErrorFragment(e.what());
  }
}

}  // namespace halvane
