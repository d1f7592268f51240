// How a container shows and drives a control without OLE in-place activation: the control
// answers IControlView (size, drawing on cairo, input, focus, an optional GTK widget) and
// calls back through the container's IControlSite. Our own interfaces and identifiers.
#pragma once

#include "platform/com/unknown.h"

typedef struct _cairo cairo_t;
typedef struct _GtkWidget GtkWidget;

namespace com {

struct ControlRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

enum class MouseKind : int32_t { Move = 0, Down = 1, Up = 2, DoubleClick = 3, Enter = 4, Leave = 5 };
enum class KeyKind : int32_t { Down = 0, Up = 1 };

// Mouse buttons held, as a bit set.
inline constexpr uint32_t kMouseLeft = 1;
inline constexpr uint32_t kMouseRight = 2;
inline constexpr uint32_t kMouseMiddle = 4;

// Implemented by the container for each control it embeds.
struct IControlSite : IUnknown {
    static constexpr GUID kIid = makeGuid("{C2B7E4A0-5D19-4F3E-8A6C-7B1D2E3F4A01}");
    using Base = IUnknown;
    // Asks for a repaint of `rect` in control coordinates (null: the whole control).
    virtual HRESULT Invalidate(const ControlRect* rect) = 0;

protected:
    ~IControlSite() = default;
};

// Implemented by a control; all coordinates are pixels relative to the control.
struct IControlView : IUnknown {
    static constexpr GUID kIid = makeGuid("{C2B7E4A0-5D19-4F3E-8A6C-7B1D2E3F4A02}");
    using Base = IUnknown;
    virtual HRESULT GetExtent(int32_t* width, int32_t* height) = 0;
    // Draws the whole control with its origin at the context's origin.
    virtual HRESULT Render(cairo_t* cr) = 0;
    virtual HRESULT Mouse(MouseKind kind, int32_t x, int32_t y, uint32_t buttons) = 0;
    // `keyval` is the GDK key value; `unicode` the character it types (0 for none).
    virtual HRESULT Key(KeyKind kind, uint32_t keyval, char32_t unicode) = 0;
    virtual HRESULT Focus(bool focused) = 0;
    // The control's own GTK widget, made on first request, for containers that host widgets.
    virtual HRESULT GetWidget(GtkWidget** widget) = 0;
    // Null detaches the control from its container.
    virtual HRESULT SetSite(IControlSite* site) = 0;

protected:
    ~IControlView() = default;
};

}  // namespace com
