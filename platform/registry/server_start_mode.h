#pragma once
// How a program that serves COM classes was started, from its command-line switches:
// "AUTOMATION"/"EMBEDDING" (started by COM), "REGSERVER", "UNREGSERVER", each after '/'
// or '-' and in any letter case. The first kind found in that order decides.

#include <string_view>
#include <vector>

namespace platform::registry {

enum class ServerStartMode {
    Normal,       // register quietly, then run
    Automation,   // started by COM: run as normal
    RegServer,    // register, then end before any window
    UnregServer,  // unregister, then end before any window
};

// args: the program's arguments without the program name.
ServerStartMode findServerStartMode(const std::vector<std::string_view>& args);

}  // namespace platform::registry
