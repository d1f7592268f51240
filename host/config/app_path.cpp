/*
 * Finds the running executable's folder by reading /proc/self/exe.
 */
#include "host/config/app_path.h"

namespace halvane {

std::filesystem::path ExecutableFolder() {
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return exe.parent_path() / "";
}

}  // namespace halvane
