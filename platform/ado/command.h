// A statement to run: its text, whether ":name" markers are parameters, and their values.
// Touches no database; a session runs it. A parameter left without a value is refused at run time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/value.h"

namespace platform::ado {

// The text as the engine receives it, with one value per positional "?".
struct BoundStatement {
  std::string text;
  std::vector<Value> values;
};

// Where an INSERT puts its row: the table and its key column, as the text names them (empty: the
// row id).
struct InsertKey {
  std::string table;
  std::string keyColumn;
};

class Command {
 public:
  explicit Command(std::string text = {}, bool paramCheck = true);

  const std::string& text() const { return text_; }
  void setText(std::string text);
  bool paramCheck() const { return paramCheck_; }

  // Names match case-insensitively; one parameter serves every occurrence of its name.
  bool hasParameter(std::string_view name) const;
  // Throws DbError when the text has no parameter of that name. The parameter keeps the field
  // type it was declared with, if any.
  void setParamValue(std::string_view name, Value value);
  // As above, and declares the parameter's field type (an ordinal of the field-type names, or
  // kNoFieldType): a text value is converted to that type when the statement is bound.
  void setParamValue(std::string_view name, Value value, uint8_t fieldType);
  const std::vector<std::string>& parameterNames() const { return names_; }
  // Null when the parameter has no value yet (or does not exist).
  const Value* parameterValue(std::string_view name) const;

  // Throws DbError when a parameter has no value, or a text is no value of its declared type.
  BoundStatement bind() const;

  // Marks the text as an INSERT whose new row's key the session reads back when it runs it
  // (StatementResult::insertedKey).
  void setInsertKey(InsertKey key) { insertKey_ = std::move(key); }
  const std::optional<InsertKey>& insertKey() const { return insertKey_; }

 private:
  int32_t find(std::string_view name) const;

  std::string text_;
  bool paramCheck_;
  std::string positionalText_;
  std::vector<std::string> names_;          // distinct, first-seen order
  std::vector<Value> values_;
  std::vector<bool> isSet_;
  std::vector<uint8_t> fieldTypes_;
  std::vector<int32_t> occurrences_;        // parameter index of each "?"
  std::optional<InsertKey> insertKey_;
};

}  // namespace platform::ado
