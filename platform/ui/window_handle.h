#pragma once
// An opaque name for a top-level window, handed to the UI services as an owner. The
// window layer gives out the ids; 0 means no window (an unowned dialog).

#include <cstdint>

namespace platform::ui {

struct WindowHandle {
    uint64_t id = 0;

    bool isNone() const { return id == 0; }
    friend bool operator==(WindowHandle, WindowHandle) = default;
};

inline constexpr WindowHandle kNoWindow{};

}  // namespace platform::ui
