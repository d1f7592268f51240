// The page-number rules of opening a child window and of its modal result: which slot,
// what each small code means, where a centred window goes, what a modal wait returns.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/eventloop/event_loop.h"
#include "platform/ui/screen_queries.h"

namespace halvane {

inline constexpr int32_t kChildSlots = 100;

// The IDString of each child slot's window; none for a free slot.
using ChildIdStrings = std::array<std::optional<std::string>, kChildSlots>;

// The slot NewChildForm fills: none when a window already has this IDString (exact match,
// so an empty one matches every window that a page opened itself) or all slots are taken.
std::optional<int32_t> NewChildSlot(const ChildIdStrings& open, const std::string& idString);

// NewChildForm's border codes differ from config.ini's: 2 is none and 3 single here.
enum class ChildBorder { Sizeable, Dialog, None, Single };
enum class ChildState { Normal, Maximized, Minimized };

// What NewChildForm's arguments ask of the new window; an empty optional leaves the
// window's own setting.
struct ChildFormRequest {
    std::string IDString;
    std::string Caption;
    std::string URL;
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool ScreenCenter = false;
    int8_t FormMode = 0;  // not 0: modal
    std::optional<bool> StayOnTop;
    std::optional<ChildBorder> Border;
    bool MinimizeIcon = false;  // the system menu is always there
    bool MaximizeIcon = false;
    bool ShowInTask = false;
    std::optional<ChildState> State;
};

ChildFormRequest ReadChildFormRequest(std::string idString, std::string caption, std::string url, int32_t posX,
                                      int32_t posY, int32_t width, int32_t height, int8_t screenCenter,
                                      int8_t formMode, int8_t formStyle, int8_t borderStyle, int8_t minimizeIcon,
                                      int8_t maximizeIcon, int8_t showInTask, int8_t windowState);

// Left and Top of a width x height window centred on the screen.
platform::ui::ScreenPoint CenteredOnScreen(platform::ui::ScreenSize screen, int32_t width, int32_t height);

struct FormBounds {
    int32_t left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const FormBounds&, const FormBounds&) = default;
};

// SetFormPosition: each value replaces its field only when it is above 0.
FormBounds ApplyFormPosition(FormBounds current, int32_t posX, int32_t posY, int32_t width, int32_t height);

// The window a page's FormIdx names for ExecScript, GetDocumentObject and script timers:
// -1 the main window, 0..99 a child slot; any other value names no window.
std::optional<int32_t> PageWindowTarget(int32_t formIdx);

// SetFormResult keeps the page's value only in a child opened with FormMode exactly 1;
// other children get Null.
inline bool FormModeKeepsResult(int8_t formMode) { return formMode == 1; }

enum class ModalEnd { ChildClosed, CallerGone, Quit };

// A modal NewChildForm's wait: the loop runs everything until the child has closed, the
// calling window has gone (and the child with it) or the program quits. Only ChildClosed
// may read the child's result; the others answer Null without touching either window.
ModalEnd WaitForModalChild(platform::EventLoop& loop, const std::function<bool()>& childOpen,
                           const std::function<bool()>& callerAlive);

}  // namespace halvane
