/*
 * Builds a message box style from three signed bytes, rejects styles outside the known button,
 * icon and default-button ranges, and shows a box only for an accepted style.
 */
#include "host/windowmethods/message_box_style.h"

namespace halvane {

std::optional<uint32_t> PageMessageBoxStyle(int8_t msgButton, int8_t msgIcon, int8_t msgDefBtn) {
    // Signed bytes keep the sum within int32; a negative part becomes high bits after the cast,
    // and the first test refuses them.
    const int32_t sum = int32_t{msgButton} + 16 * int32_t{msgIcon} + 256 * int32_t{msgDefBtn};
    const uint32_t style = static_cast<uint32_t>(sum);
    using namespace platform::ui;
    if ((style & ~(MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK)) != 0) return std::nullopt;
    if ((style & MB_TYPEMASK) > MB_CANCELTRYCONTINUE) return std::nullopt;
    if ((style & MB_ICONMASK) > MB_ICONINFORMATION) return std::nullopt;
    if ((style & MB_DEFMASK) > MB_DEFBUTTON4) return std::nullopt;
    return style;
}

int32_t ShowPageMessageBox(platform::ui::MessageBoxService& boxes, platform::ui::WindowHandle owner,
                           std::string_view msgText, std::string_view msgCaption, int8_t msgButton, int8_t msgIcon,
                           int8_t msgDefBtn) {
    const std::optional<uint32_t> style = PageMessageBoxStyle(msgButton, msgIcon, msgDefBtn);
    // The service is not called at all for a refused style.
    if (!style) return 0;
    return boxes.messageBox(owner, msgText, msgCaption, *style);
}

}  // namespace halvane
