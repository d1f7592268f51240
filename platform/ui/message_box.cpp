#include "platform/ui/message_box.h"

namespace platform::ui {

MessageBoxLayout messageBoxLayout(uint32_t style) {
    MessageBoxLayout layout{{IDOK}, IDOK, MessageBoxIcon::None, IDOK};
    switch (style & MB_TYPEMASK) {
        case MB_OKCANCEL: layout.buttons = {IDOK, IDCANCEL}; break;
        case MB_ABORTRETRYIGNORE: layout.buttons = {IDABORT, IDRETRY, IDIGNORE}; break;
        case MB_YESNOCANCEL: layout.buttons = {IDYES, IDNO, IDCANCEL}; break;
        case MB_YESNO: layout.buttons = {IDYES, IDNO}; break;
        case MB_RETRYCANCEL: layout.buttons = {IDRETRY, IDCANCEL}; break;
        case MB_CANCELTRYCONTINUE: layout.buttons = {IDCANCEL, IDTRYAGAIN, IDCONTINUE}; break;
        default: break;
    }
    // Closing the box counts as Cancel where there is one, as OK for a lone OK, and is
    // not offered for Yes/No and Abort/Retry/Ignore, which need an explicit answer.
    layout.closeResult = 0;
    for (int32_t id : layout.buttons)
        if (id == IDCANCEL) layout.closeResult = IDCANCEL;
    if (layout.buttons.size() == 1) layout.closeResult = IDOK;

    size_t defaultIndex = (style & MB_DEFMASK) >> 8;
    layout.defaultButton = layout.buttons[defaultIndex < layout.buttons.size() ? defaultIndex : 0];

    switch (style & MB_ICONMASK) {
        case MB_ICONERROR: layout.icon = MessageBoxIcon::Error; break;
        case MB_ICONQUESTION: layout.icon = MessageBoxIcon::Question; break;
        case MB_ICONWARNING: layout.icon = MessageBoxIcon::Warning; break;
        case MB_ICONINFORMATION: layout.icon = MessageBoxIcon::Information; break;
        default: break;
    }
    return layout;
}

}  // namespace platform::ui
