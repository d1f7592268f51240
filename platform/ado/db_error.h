// The one error type of the data-access layer: carries the provider's message text.
// Callers turn it into Null, False, an error fragment or a failed call as each use needs.
#pragma once

#include <stdexcept>
#include <string>

namespace platform::ado {

class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& message) : std::runtime_error(message) {}
};

// Another connection holds the database locked, and the statement was not to wait for it.
class DbBusy : public DbError {
 public:
  using DbError::DbError;
};

// Texts the layer itself raises, worded as the pages have always seen them.
inline constexpr const char* kNoValueGiven = "No value given for one or more required parameters.";
inline constexpr const char* kCommandTextNotSet = "Command text was not set for the command object.";
inline constexpr const char* kObjectClosed = "Operation is not allowed when the object is closed.";
inline constexpr const char* kItemNotFound =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";
inline constexpr const char* kSecondStatement = "Only one SQL statement is allowed in a command text.";

}  // namespace platform::ado
