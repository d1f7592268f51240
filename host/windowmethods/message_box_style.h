// ShowMessageBox's style from the page's three small numbers, and whether the desktop can
// show such a box at all.
#pragma once

#include <cstdint>
#include <optional>

namespace halvane {

// MsgButton + 16 * MsgIcon + 256 * MsgDefBtn, each a signed byte. None when the result is
// not a box the desktop has (a button set past Retry/Cancel, an unknown icon, a default
// button past the fourth, or stray high bits from negative values): such a call shows
// nothing and answers 0, as the original platform rejects invalid flags.
std::optional<uint32_t> PageMessageBoxStyle(int8_t msgButton, int8_t msgIcon, int8_t msgDefBtn);

}  // namespace halvane
