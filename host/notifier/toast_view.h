// The on-screen side of a toast: a backend window that mirrors a TfrmPopUp and feeds the
// user's pointer actions back into it.
#pragma once

#include <functional>
#include <memory>

namespace halvane {

class TfrmPopUp;

class ToastView {
public:
    virtual ~ToastView() = default;
    // The toast's geometry, visibility or message font changed; read it from the toast.
    virtual void update(const TfrmPopUp& toast) = 0;
};

// Makes the view of a new toast; the toast owns it and destroys it with itself.
using ToastViewFactory = std::function<std::unique_ptr<ToastView>(TfrmPopUp& toast)>;

}  // namespace halvane
