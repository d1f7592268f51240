/*
 * Finds the file that holds a symbol with dladdr and makes its path absolute with realpath,
 * returning an empty string if either step fails.
 */
#include "platform/com/library_path.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace com {

std::string libraryPathOf(const void* symbol) {
    Dl_info info{};
    if (::dladdr(symbol, &info) == 0 || !info.dli_fname) return {};
    char path[PATH_MAX];
    if (!::realpath(info.dli_fname, path)) return {};
    return path;
}

}  // namespace com
