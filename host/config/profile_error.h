// The one error type of the configuration file layer: a file that cannot be
// read or replaced, or a value that cannot be stored safely.
#pragma once

#include <stdexcept>

namespace halvane {

class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace halvane
