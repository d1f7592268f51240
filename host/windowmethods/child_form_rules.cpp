/*
 * Turns NewChildForm's numbers into checked requests and decisions: a slot for the new window,
 * which flags and codes take effect, where a centred window goes, which bounds SetFormPosition
 * changes, which window a FormIdx names, and how a modal wait ended.
 */
#include "host/windowmethods/child_form_rules.h"

namespace halvane {

std::optional<int32_t> NewChildSlot(const ChildIdStrings& open, const std::string& idString) {
    // A duplicate IDString is checked across all slots before any free slot is chosen; otherwise
    // the lowest free slot wins.
    for (const auto& id : open) {
        if (id && *id == idString) return std::nullopt;
    }
    for (int32_t slot = 0; slot < kChildSlots; ++slot) {
        if (!open[slot]) return slot;
    }
    return std::nullopt;
}

ChildFormRequest ReadChildFormRequest(std::string idString, std::string caption, std::string url, int32_t posX,
                                      int32_t posY, int32_t width, int32_t height, int8_t screenCenter,
                                      int8_t formMode, int8_t formStyle, int8_t borderStyle, int8_t minimizeIcon,
                                      int8_t maximizeIcon, int8_t showInTask, int8_t windowState) {
    ChildFormRequest r;
    r.IDString = std::move(idString);
    r.Caption = std::move(caption);
    r.URL = std::move(url);
    r.Left = posX;
    r.Top = posY;
    r.Width = width;
    r.Height = height;
    // Only exactly 1 turns a flag on; 2 or -1 count as off.
    r.ScreenCenter = screenCenter == 1;
    r.FormMode = formMode;
    // A formStyle other than 0 or 1, like an unknown border or state code below, leaves its
    // optional empty.
    if (formStyle == 0 || formStyle == 1) r.StayOnTop = formStyle == 1;
    switch (borderStyle) {
    case 0: r.Border = ChildBorder::Sizeable; break;
    case 1: r.Border = ChildBorder::Dialog; break;
    case 2: r.Border = ChildBorder::None; break;
    case 3: r.Border = ChildBorder::Single; break;
    default: break;
    }
    r.MinimizeIcon = minimizeIcon == 1;
    r.MaximizeIcon = maximizeIcon == 1;
    r.ShowInTask = showInTask == 1;
    switch (windowState) {
    case 0: r.State = ChildState::Normal; break;
    case 1: r.State = ChildState::Maximized; break;
    case 2: r.State = ChildState::Minimized; break;
    default: break;
    }
    return r;
}

platform::ui::ScreenPoint CenteredOnScreen(platform::ui::ScreenSize screen, int32_t width, int32_t height) {
    // Halves use integer division: an 800-wide window on a 1920-wide screen starts at 560, and a
    // window wider than the screen gets a negative left.
    return {(screen.width - width) / 2, (screen.height - height) / 2};
}

FormBounds ApplyFormPosition(FormBounds b, int32_t posX, int32_t posY, int32_t width, int32_t height) {
    // Zero counts as not given, so no field can be set to 0 or below.
    if (posX > 0) b.left = posX;
    if (posY > 0) b.top = posY;
    if (width > 0) b.width = width;
    if (height > 0) b.height = height;
    return b;
}

std::optional<int32_t> PageWindowTarget(int32_t formIdx) {
    if (formIdx < -1 || formIdx >= kChildSlots) return std::nullopt;
    return formIdx;
}

ModalEnd WaitForModalChild(platform::EventLoop& loop, const std::function<bool()>& childOpen,
                           const std::function<bool()>& callerAlive) {
    const auto over = [&] { return !callerAlive() || !childOpen(); };
    // Quit counts only when the wait was not already over; a caller that has gone outranks a
    // closed child.
    if (loop.runUntil(over) == platform::EventLoop::WaitResult::Quit && !over()) return ModalEnd::Quit;
    if (!callerAlive()) return ModalEnd::CallerGone;
    return ModalEnd::ChildClosed;
}

}  // namespace halvane
