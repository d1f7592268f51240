// Where a server library finds its own file, to record it at registration.
#pragma once

#include <string>

namespace com {

// The absolute path of the loaded library (or program) holding `symbol` (dladdr, then
// realpath); empty on failure.
std::string libraryPathOf(const void* symbol);

}  // namespace com
