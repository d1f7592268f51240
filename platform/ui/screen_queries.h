#pragma once
// Where things are on the desktop: the screen's size, the work area (the screen less
// panels and task bars) and the pointer, all in screen pixels.

#include <cstdint>

namespace platform::ui {

struct ScreenSize {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

struct ScreenRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

class ScreenQueries {
public:
    virtual ~ScreenQueries() = default;
    virtual ScreenSize screenSize() const = 0;
    // Where the screen (the primary monitor) begins on the desktop, which may hold other
    // monitors left of or above it; screenSize is its size, workArea is absolute.
    virtual ScreenPoint screenOrigin() const = 0;
    virtual ScreenRect workArea() const = 0;
    // The whole desktop: the rectangle that holds every monitor (the screen and any others).
    virtual ScreenRect desktopArea() const = 0;
    virtual ScreenPoint cursorPosition() const = 0;
};

}  // namespace platform::ui
