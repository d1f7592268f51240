// The tray icon on X11 (a status icon): at rest or flashing two frames every 400 ms,
// left press, double click, and the right-click menu of three items.
#pragma once

#include <cstdint>
#include <functional>

#include "host/windows/tray_model.h"

typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

namespace halvane {

class GtkTray {
public:
    struct Handlers {
        std::function<void()> leftDown, doubleClick, menuMax, menuMin, menuExit;
    };

    GtkTray();
    ~GtkTray();
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;

    void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }
    void show(const TrayModel& tray);

private:
    friend struct TraySignals;
    void setFrame(bool flashFrame);

    GtkStatusIcon* icon_ = nullptr;
    GtkWidget* menu_ = nullptr;
    Handlers handlers_;
    unsigned animation_ = 0;
    bool frame_ = false;
    uint32_t lastPress_ = 0;  // time of the last left press, to tell double clicks
};

}  // namespace halvane
