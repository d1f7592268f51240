// The headless model of a top-level window: the authority for position, size and
// state. Rules change the model and commit it; the desktop adapter mirrors commits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace halvane {

enum class BorderStyle { Sizeable, Dialog, Single, None };
enum class WindowState { Normal, Maximized, Minimized };
enum class WindowKind { Main, Child };

struct BorderIcons {
    bool systemMenu = true;
    bool minimize = true;
    bool maximize = true;
    bool operator==(const BorderIcons&) const = default;
};

struct ModelWindow {
    uint64_t id = 0;
    WindowKind kind = WindowKind::Child;
    int32_t formIdx = -1;
    std::string caption;
    // Outer frame, in screen pixels (the desktop's Left/Top/Width/Height).
    int32_t left = 0, top = 0, width = 0, height = 0;
    BorderStyle borderStyle = BorderStyle::Sizeable;
    BorderIcons borderIcons;
    bool stayOnTop = false;
    WindowState state = WindowState::Normal;
    bool visible = false;
    bool taskbarButton = true;
    bool flashing = false;
    bool modal = false;
    // The page fills the client area unless it is sized by hand (window-open children).
    bool browserSizedByHand = false;
    int32_t browserWidth = 0, browserHeight = 0;
    bool hiddenInTray = false;
    std::string statusText;  // the main window's status line
    std::string skinFile;
    bool skinActive = false;

    // Tells the adapter (if any) to mirror the current state.
    std::function<void(const ModelWindow&)> onCommit;
    void commit() const {
        if (onCommit) onCommit(*this);
    }
};

}  // namespace halvane
