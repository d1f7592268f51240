/*
 * Validates a skin name, switches the skin, then stores the choice and writes it out.
 */
#include "host/windowmethods/form_skin.h"

#include "host/windowmethods/skin_name.h"

namespace halvane {

bool SetFormSkin(const std::filesystem::path& appFolder, std::string_view skinName, TCONFIG& config,
                 const SkinSwitch& switchSkin) {
    if (!IsValidSkinName(skinName)) return false;
    // The skin and config.SKIN change before the file is written, so a WriteConfig failure leaves
    // both changed.
    switchSkin(SkinFilePath(appFolder, skinName));
    config.SKIN = std::string(skinName);
    WriteConfig(appFolder, config);
    return true;
}

}  // namespace halvane
