// A parameter's text turned into the value its declared field type stands for. Jet and SQL
// Server convert a text to the column's type themselves; SQLite stores whatever it is given, so
// the layer converts before binding, the same way on every engine: dates to the canonical
// "yyyy-mm-dd hh:nn:ss", booleans to 1/0, numbers to numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/ado/value.h"

namespace platform::ado {

// A date in the system's formats, with "-", "/" or "." between its fields, or in the ISO form.
std::optional<double> parseDateText(std::string_view text);

// Only texts are converted; other values, Null and texts of text or unknown types pass unchanged.
// Throws DbError naming the field when the text is no value of its type.
Value valueOfDeclaredType(const Value& value, uint8_t fieldType, std::string_view field);

}  // namespace platform::ado
