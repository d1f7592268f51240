#include "host/database/entity_commands.h"

#include <pugixml.hpp>

#include <cctype>
#include <charconv>

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/ado/sql_scanner.h"

namespace halvane {
namespace {

using platform::ado::FieldType;
using platform::ado::Value;

class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Only XML's own entities and character references; the parser would keep any other "&name;"
// as text, which the page never meant to be stored.
bool referencesAreXmls(std::string_view text) {
  auto skipPast = [&](size_t& i, std::string_view open, std::string_view close) {
    if (text.substr(i, open.size()) != open) return false;
    const size_t end = text.find(close, i + open.size());
    i = end == std::string_view::npos ? text.size() : end + close.size();
    return true;
  };
  for (size_t i = 0; i < text.size();) {
    if (skipPast(i, "<!--", "-->") || skipPast(i, "<![CDATA[", "]]>") || skipPast(i, "<?", "?>")) continue;
    if (text[i] != '&') {
      ++i;
      continue;
    }
    const size_t semi = text.find(';', i);
    if (semi == std::string_view::npos) return false;
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    bool known = name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
    if (!known && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      known = !digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                                     std::string_view::npos;
    }
    if (!known) return false;
    i = semi + 1;
  }
  return true;
}

// Encoding declarations are ignored: the text arrives as a string, not as bytes. Strict: one
// document element and nothing but markup around it (read as a fragment, so that stray text at
// the top is seen rather than dropped).
pugi::xml_document loadXml(const std::string& text) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8) ||
      !referencesAreXmls(text))
    throw BuildError("malformed XML");
  int32_t elements = 0;
  for (const pugi::xml_node& node : doc.children()) {
    if (node.type() == pugi::node_element) ++elements;
    else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
      throw BuildError("text outside the document element");
  }
  if (elements != 1) throw BuildError(elements == 0 ? "no document element" : "more than one document element");
  return doc;
}

// A required attribute: missing reads as Null, which has no text.
std::string requiredAttribute(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) throw BuildError(std::string("missing attribute ") + name);
  return a.value();
}

// No child: Null. One text child: its text. An element inside: no value.
Value elementValue(const pugi::xml_node& node) {
  std::string text;
  bool any = false;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_element) throw BuildError("a field holds elements");
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
      any = true;
    }
  }
  return any ? Value::text(std::move(text)) : Value::null();
}

int32_t parseIndex(const std::string& text) {
  int64_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  int base = 10;
  bool negative = false;
  if (begin != end && (*begin == '-' || *begin == '+')) negative = *begin++ == '-';
  if (begin != end && *begin == '$') {
    base = 16;
    ++begin;
  } else if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
    base = 16;
    begin += 2;
  }
  const auto [ptr, ec] = std::from_chars(begin, end, value, base);
  if (begin == end || ec != std::errc() || ptr != end) throw BuildError("index is not an integer");
  value = negative ? -value : value;
  if (value < INT32_MIN || value > INT32_MAX) throw BuildError("index is not an integer");
  return static_cast<int32_t>(value);
}

int32_t sizeFor(uint8_t dataType, const Value& value) {
  if (dataType == static_cast<uint8_t>(FieldType::ftSmallint)) return 2;
  if (dataType == static_cast<uint8_t>(FieldType::ftWord)) return 4;
  if (dataType == static_cast<uint8_t>(FieldType::ftString) && !value.isNull())
    return static_cast<int32_t>(value.asText().size());
  return 8;
}

// A name the statement takes as it stands: letters (any non-ASCII character counts as one),
// digits and "_", not starting with a digit. Anything else could end the statement or comment
// out its condition.
bool isPlainName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || u >= 0x80)) return false;
  }
  return true;
}

// A table: plain names or bracketed ones ("[Order Details]"), joined by "." for a schema.
bool isTableName(std::string_view table) {
  for (;;) {
    const size_t dot = table.find('.');
    const std::string_view part = table.substr(0, dot);
    const bool bracketed = part.size() > 2 && part.front() == '[' && part.back() == ']' &&
                           part.substr(1, part.size() - 2).find_first_of("[]") == std::string_view::npos;
    if (!bracketed && !isPlainName(part)) return false;
    if (dot == std::string_view::npos) return true;
    table.remove_prefix(dot + 1);
  }
}

struct StatementText {
  std::string prefix;
  std::string columns, parameters, sets;
  bool keyEnding = false;
};

std::string prefixFor(std::string_view action, const std::string& table) {
  const bool known = action == "insert" || action == "update" || action == "delete";
  if (known && !isTableName(table)) throw BuildError("not a table name");
  if (action == "insert") return "insert into " + table + "(";
  if (action == "update") return "update " + table + " set ";
  if (action == "delete") return "delete from " + table;
  return "";
}

std::string keyEnding(const std::string& key) {
  if (!isPlainName(key)) throw BuildError("not a key column name");
  return " where [" + key + "]=:" + key + ";";
}

// Reads one row's field elements into the field list and the statement's lists.
void readRow(const pugi::xml_node& row, std::string_view action, const std::string& key, int32_t index,
             StatementText& text, std::vector<TFieldStruct>& fields, TItemCommandStrcut* item) {
  for (const pugi::xml_node& field : row.children()) {
    if (field.type() != pugi::node_element) continue;
    const std::string name = field.name();
    if (item && name == "LinkField") {
      item->LinkField = requiredAttribute(field, "Field");
      item->LinkColumn = requiredAttribute(field, "LinkColumn");
      item->LinkTable = requiredAttribute(field, "LinkTable");
      continue;
    }
    const std::string dataType = requiredAttribute(field, "DataType");
    const std::string isColumn = requiredAttribute(field, "iscolumn");
    Value value = elementValue(field);
    if (isColumn != "true") continue;
    TFieldStruct f;
    f.Index = index;
    f.Name = name;
    f.DataType = platform::ado::fieldTypeFromName(dataType);
    f.Size = sizeFor(f.DataType, value);
    f.Value = std::move(value);
    fields.push_back(std::move(f));
    if ((action == "insert" || action == "update") && name != key) {
      const char* sep = text.columns.empty() ? "" : ",";
      text.columns += sep + ("[" + name + "]");
      text.parameters += sep + (":" + name);
      text.sets += sep + ("[" + name + "]=:" + name);
    } else if (action == "delete" && name == key) {
      text.prefix += keyEnding(key);
      text.keyEnding = true;
      break;
    }
  }
}

std::string statementFor(std::string_view action, const std::string& key, const StatementText& text) {
  if (action == "insert") return text.prefix + text.columns + ")values(" + text.parameters + ");";
  if (action == "update") return text.prefix + text.sets + keyEnding(key);
  if (action == "delete") {
    // Without the key condition a delete would empty the table: never build it.
    if (!text.keyEnding) throw BuildError("delete without its key condition");
    return text.prefix;
  }
  return text.prefix;
}

// Exactly one statement of the form built: nothing after it, not even a comment.
std::string completeText(std::string_view action, const std::string& key, const StatementText& text) {
  std::string statement = statementFor(action, key, text);
  if (!statement.empty() && !platform::ado::isSingleStatement(statement)) throw BuildError("not one statement");
  return statement;
}

Value saveValue(const TFieldStruct& f, double timeForText, double localNow) {
  const bool isString = f.DataType == static_cast<uint8_t>(FieldType::ftString);
  const bool isNull = f.Value.isNull();
  const std::string& v = f.Value.asText();
  if (isString) {
    if (isNull || v == "null") return Value::text("");
    if (v == "@Time") return Value::date(timeForText);
    return f.Value;
  }
  if (isNull || v == "null") return Value::null();
  if (v == "@Time") return Value::date(localNow);
  return f.Value;
}

std::unique_ptr<Command> makeCommand(std::string_view action, const std::string& table, const std::string& key,
                                     const std::string& text, const std::vector<TFieldStruct>& fields,
                                     double timeForText, double localNow) {
  auto command = std::make_unique<Command>(text, true);
  // The new row's id, which the save hands to its detail rows, is the key column of that row. The
  // insert's text holds no key, so a key that is no plain name refuses nothing: the row id serves.
  if (action == "insert") command->setInsertKey({table, isPlainName(key) ? key : ""});
  for (const TFieldStruct& f : fields) {
    if (action == "insert" && f.Name == key) continue;  // not in the text
    SqlHelper::SetParamValue(*command, f.Name, f.DataType, saveValue(f, timeForText, localNow));
  }
  return command;
}

}  // namespace

std::string EntityCommands::BuildSelectSql(EntityObject& entity) {
  try {
    std::string set = entity.ReadText("ColumnsSet");
    const int32_t n = entity.ReadLength("ColumnsSet");
    const std::string table = entity.ReadText("TableName");
    const std::string where = entity.ReadText("Where");
    const std::string sort = entity.ReadText("Sort");
    std::string columns;
    for (int32_t i = 0; i < n; ++i) {
      std::string item;
      const size_t comma = set.find(',');
      if (comma == std::string::npos) {
        item = set;
        set.clear();
      } else {
        item = set.substr(0, comma);
        set.erase(0, comma + 1);
      }
      const size_t bar1 = item.find('|');
      const std::string name = item.substr(0, bar1);
      std::string kind;
      if (bar1 != std::string::npos) {
        const size_t bar2 = item.find('|', bar1 + 1);
        if (bar2 != std::string::npos) kind = item.substr(bar2 + 1);
      }
      if (kind == "column") columns += (columns.empty() ? "" : ",") + name;
    }
    std::string select = "SELECT " + columns + " FROM " + table + " WHERE 1=1 " + where + " " + sort;
    // A comment or a second statement in one part would silently drop the parts after it (the
    // condition among them).
    return platform::ado::isSingleStatement(select) ? select : "";
  } catch (const std::exception&) {
    return "";
  }
}

std::unique_ptr<Command> EntityCommands::BuildSelectCommand(EntityObject& entity) {
  const std::string text = BuildSelectSql(entity);
  sql_.GetConnection();
  auto command = std::make_unique<Command>(text, true);
  try {
    const pugi::xml_document doc = loadXml(entity.ReadText("WhereValueXML"));
    for (const pugi::xml_node& param : doc.document_element().first_child().children()) {
      if (param.type() != pugi::node_element) continue;
      Value value = elementValue(param);
      const std::string type = requiredAttribute(param, "ValueType");
      // An empty text parameter has no text: setting stops here.
      if (type == "ftString" && value.isNull()) break;
      SqlHelper::SetParamValue(*command, param.name(), platform::ado::fieldTypeFromName(type), std::move(value));
    }
  } catch (const std::exception&) {
    // The parameters set so far keep their values; the rest stay unset and refuse to run.
  }
  return command;
}

std::unique_ptr<Command> EntityCommands::BuildSaveCommand(EntityObject& entity, std::string_view action) {
  try {
    const pugi::xml_document doc = loadXml(entity.ReadText("FieldXML"));
    const pugi::xml_node root = doc.document_element();
    const std::string table = requiredAttribute(root, "id");
    const std::string key = requiredAttribute(root, "KeyField");
    StatementText text;
    text.prefix = prefixFor(action, table);
    std::vector<TFieldStruct> fields;
    for (const pugi::xml_node& row : root.children())
      if (row.type() == pugi::node_element) readRow(row, action, key, 0, text, fields, nullptr);
    const std::string statement = completeText(action, key, text);
    sql_.GetConnection();
    return makeCommand(action, table, key, statement, fields, sql_.GetServerDateTime(), sql_.LocalNow());
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::optional<ItemCommandList> EntityCommands::BuildItemCommands(EntityObject& entity) {
  try {
    const pugi::xml_document doc = loadXml(entity.ReadText("ItemEntityFieldXML"));
    ItemCommandList items;
    for (const pugi::xml_node& element : doc.document_element().children()) {
      if (element.type() != pugi::node_element) continue;
      TItemCommandStrcut item;
      item.TableName = requiredAttribute(element, "id");
      item.Index = parseIndex(requiredAttribute(element, "index"));
      item.Action = requiredAttribute(element, "action");
      const std::string key = requiredAttribute(element, "KeyField");
      StatementText text;
      text.prefix = prefixFor(item.Action, item.TableName);
      std::vector<TFieldStruct> fields;
      readRow(element.first_child(), item.Action, key, item.Index, text, fields, &item);
      const std::string statement = completeText(item.Action, key, text);
      sql_.GetConnection();
      const double now = sql_.LocalNow();
      item.Command = makeCommand(item.Action, item.TableName, key, statement, fields, now, now);
      items.push_back(std::move(item));
    }
    return items;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace halvane
