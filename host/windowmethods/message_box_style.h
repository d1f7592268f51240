// ShowMessageBox's style from the page's three small numbers, and whether the desktop can
// show such a box at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/ui/message_box.h"

namespace halvane {

// MsgButton + 16 * MsgIcon + 256 * MsgDefBtn, each a signed byte. None when the result is
// not a box the desktop has (a button set past Retry/Cancel, an unknown icon, a default
// button past the fourth, or stray high bits from negative values): such a call shows
// nothing and answers 0, as the original platform rejects invalid flags.
std::optional<uint32_t> PageMessageBoxStyle(int8_t msgButton, int8_t msgIcon, int8_t msgDefBtn);

// ShowMessageBox: the box owned by the calling window, answering the id of the button
// pressed (1 OK .. 7 No), or 0 without showing anything for a style the desktop lacks.
int32_t ShowPageMessageBox(platform::ui::MessageBoxService& boxes, platform::ui::WindowHandle owner,
                           std::string_view msgText, std::string_view msgCaption, int8_t msgButton, int8_t msgIcon,
                           int8_t msgDefBtn);

}  // namespace halvane
