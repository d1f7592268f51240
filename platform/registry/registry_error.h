#pragma once
// The one error the registry reports: a damaged file, a refused name or value, or a
// failed file operation. The message names the file (and the line, for a damaged one).

#include <stdexcept>
#include <string>

namespace platform::registry {

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace platform::registry
