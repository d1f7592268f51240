// The Halvane type library's record in the per-user COM registry, and the program's
// registration switches, which act before any display is opened.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/registry/com_registration.h"

namespace halvane {

platform::registry::TypeLibraryRegistration HalvaneTypeLibrary(const std::filesystem::path& executable);

// REGSERVER / UNREGSERVER: acts and answers the exit code (0, or 1 with the reason on
// `errors`). Any other start: registers quietly (a failure only warns on `errors`) and
// answers nothing, so the program goes on.
std::optional<int> HandleRegistrationSwitches(const std::vector<std::string_view>& args,
                                              platform::registry::RegistryStore& registry,
                                              const std::filesystem::path& executable, std::ostream& errors);

}  // namespace halvane
