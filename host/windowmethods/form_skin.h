// SetFormSkin: switches the whole program's skin to a file in SKINS and keeps the choice
// in config.ini for the next start.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "host/config/config.h"

namespace halvane {

// Receives the skin file to load and activate, or none to run without a skin.
using SkinSwitch = std::function<void(const std::optional<std::filesystem::path>& skinFile)>;

// A name that IsValidSkinName refuses changes nothing and answers false. Otherwise the
// skin is switched (the empty name: no skin), config.SKIN := name and config.ini is
// rewritten; WriteConfig's ProfileError passes to the caller.
bool SetFormSkin(const std::filesystem::path& appFolder, std::string_view skinName, TCONFIG& config,
                 const SkinSwitch& switchSkin);

}  // namespace halvane
