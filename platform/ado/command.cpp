/*
 * Command keeps the caller's text and, when paramCheck is on, a positional copy from
 * parseNamedParameters, with one slot per distinct name in the parallel vectors names_, values_,
 * isSet_ and fieldTypes_. occurrences_ maps each "?" to its slot, so bind can emit one value per
 * marker. setText rebuilds all of this, which drops any value set before it.
 */
#include "platform/ado/command.h"

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/ado/param_parser.h"
#include "platform/ado/typed_value.h"

namespace platform::ado {

Command::Command(std::string text, bool paramCheck) : paramCheck_(paramCheck) { setText(std::move(text)); }

void Command::setText(std::string text) {
  text_ = std::move(text);
  // A new text starts with no parameters; values from the old text never carry over.
  names_.clear();
  values_.clear();
  isSet_.clear();
  fieldTypes_.clear();
  occurrences_.clear();
  // Without paramCheck the text goes out unchanged with no parameters: bind yields no values and
  // setParamValue always throws.
  if (!paramCheck_) {
    positionalText_ = text_;
    return;
  }
  ParsedSql parsed = parseNamedParameters(text_);
  positionalText_ = std::move(parsed.text);
  for (const std::string& name : parsed.names) {
    // A repeated name, in any letter case, reuses its slot: ":a, :A, :b" gives names_ {a, b} and
    // occurrences_ {0, 0, 1}.
    int32_t at = find(name);
    if (at < 0) {
      at = static_cast<int32_t>(names_.size());
      names_.push_back(name);
      values_.emplace_back();
      isSet_.push_back(false);
      fieldTypes_.push_back(kNoFieldType);
    }
    occurrences_.push_back(at);
  }
}

int32_t Command::find(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (equalsIgnoreCase(names_[i], name)) return static_cast<int32_t>(i);
  return -1;
}

bool Command::hasParameter(std::string_view name) const { return find(name) >= 0; }

void Command::setParamValue(std::string_view name, Value value) {
  const int32_t at = find(name);
  if (at < 0) throw DbError(kItemNotFound);
  values_[static_cast<size_t>(at)] = std::move(value);
  isSet_[static_cast<size_t>(at)] = true;
}

void Command::setParamValue(std::string_view name, Value value, uint8_t fieldType) {
  setParamValue(name, std::move(value));
  // The call above throws for an unknown name, so find here always returns a valid slot.
  fieldTypes_[static_cast<size_t>(find(name))] = fieldType;
}

const Value* Command::parameterValue(std::string_view name) const {
  const int32_t at = find(name);
  // isSet_ tells a parameter never given a value apart from one that was, whatever that value is.
  if (at < 0 || !isSet_[static_cast<size_t>(at)]) return nullptr;
  return &values_[static_cast<size_t>(at)];
}

BoundStatement Command::bind() const {
  BoundStatement out;
  out.text = positionalText_;
  out.values.reserve(occurrences_.size());
  // Each parameter is converted once, however often it occurs.
  std::vector<Value> typed(values_.size());
  // Every set parameter is converted before any marker is checked, so a bad text value throws
  // before a missing value does.
  for (size_t i = 0; i < values_.size(); ++i)
    if (isSet_[i]) typed[i] = valueOfDeclaredType(values_[i], fieldTypes_[i], names_[i]);
  for (int32_t at : occurrences_) {
    if (!isSet_[static_cast<size_t>(at)]) throw DbError(kNoValueGiven);
    out.values.push_back(typed[static_cast<size_t>(at)]);
  }
  return out;
}

}  // namespace platform::ado
