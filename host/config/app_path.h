// The program folder: where config.ini, the database file and the skins live.
#pragma once

#include <filesystem>

namespace halvane {

// Folder of the running executable, with a trailing separator. Throws
// std::filesystem::filesystem_error when /proc/self/exe cannot be read.
std::filesystem::path ExecutableFolder();

}  // namespace halvane
