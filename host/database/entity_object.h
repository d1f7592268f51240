// A page's entity object as the builders read it: members by name, late-bound.
// The script-object layer adapts a page's dispatch object to this; tests use a map.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvane {

// A member that is missing, Null, or not convertible.
class EntityReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EntityObject {
 public:
  virtual ~EntityObject() = default;
  // The member converted to text; throws EntityReadError when missing or Null.
  virtual std::string ReadText(std::string_view member) = 0;
  // The member's own "length" as a number (a page array's item count); throws EntityReadError.
  virtual int32_t ReadLength(std::string_view member) = 0;
};

}  // namespace halvane
