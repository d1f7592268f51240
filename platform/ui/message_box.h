#pragma once
// Modal message boxes with the original platform's style bits and result ids, which
// pages pass and receive as numbers (style = buttons + 16 * icon + 256 * default button).

#include "platform/ui/window_handle.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::ui {

// Buttons.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_CANCELTRYCONTINUE = 0x6;
// Icons.
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
// Default button.
inline constexpr uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_DEFBUTTON4 = 0x300;

inline constexpr uint32_t MB_TYPEMASK = 0x00F;
inline constexpr uint32_t MB_ICONMASK = 0x0F0;
inline constexpr uint32_t MB_DEFMASK = 0xF00;

// Result ids: the button pressed.
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDABORT = 3;
inline constexpr int32_t IDRETRY = 4;
inline constexpr int32_t IDIGNORE = 5;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;
inline constexpr int32_t IDTRYAGAIN = 10;
inline constexpr int32_t IDCONTINUE = 11;

enum class MessageBoxIcon { None, Error, Question, Warning, Information };

// What a style asks for, so every backend draws the same box.
struct MessageBoxLayout {
    std::vector<int32_t> buttons;  // result ids, left to right
    int32_t defaultButton;         // result id of the focused button
    MessageBoxIcon icon;
    int32_t closeResult;           // answer when the box is closed; 0: it cannot be closed
};

// Unknown button sets show OK alone; a default button past the last one is the first.
MessageBoxLayout messageBoxLayout(uint32_t style);

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows the box modally and answers the id of the button pressed.
    virtual int32_t messageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                               uint32_t style) = 0;
};

}  // namespace platform::ui
