/*
 * Keeps the stacking state of one notifier's toasts. ShowPopUp finds the edge, restarts the stack
 * on an edge change or when nothing is open, refuses a toast that does not fit, and lets the new
 * TfrmPopUp place itself. Closing toasts lower openCount_ and queue a pass that frees them.
 */
#include "host/notifier/popup.h"

#include <algorithm>

#include "host/notifier/popup_form.h"

namespace halvane {

TPopUp::TPopUp(PopupEnvironment env) : env_(std::move(env)) {}

TPopUp::~TPopUp() = default;

std::vector<TfrmPopUp*> TPopUp::toasts() const {
    std::vector<TfrmPopUp*> out;
    for (const auto& t : toasts_) out.push_back(t.get());
    return out;
}

// With the defaults on a 728-high work area, offset 492 fits (492 + 121 + 2 = 615) and offset 615
// does not (738).
bool TPopUp::hasRoom(const platform::ui::ScreenRect& wa) const {
    const int32_t bottom = wa.top + wa.height;
    switch (lastEdge_) {
    case TaskbarEdge::Top:
        return cascadeOffset_ + Height + PopupStartY <= bottom;
    default:
        // Toasts stack upwards on the left and right edges too, so those use the bottom's test.
        return bottom - (cascadeOffset_ + Height + PopupStartY) >= 0;
    }
}

int32_t TPopUp::ShowPopUp() {
    const platform::ui::ScreenSize screen = env_.screen.screenSize();
    const platform::ui::ScreenRect wa = env_.screen.workArea();
    const TaskbarEdge edge =
        ToastEdge(GetTaskbarEdge(TaskbarRectFromWorkArea(screen, env_.screen.screenOrigin(), wa)));
    if (edge != lastEdge_) {
        lastEdge_ = edge;
        openCount_ = 0;
    }
    // The first toast after a reset is always shown and starts the stack at the edge.
    if (openCount_ == 0) {
        cascadeOffset_ = 0;
    } else if (!hasRoom(wa)) {
        return 0;
    }
    ++openCount_;
    toasts_.push_back(std::make_unique<TfrmPopUp>(*this, env_));
    toasts_.back()->ArrangeAndShow();
    return 1;
}

void TPopUp::toastClosing() {
    openCount_ = std::max(0, openCount_ - 1);
    // Freeing has to wait because close() is still running on the toast and only marks it Closed
    // after this call. The weak token drops the task if this TPopUp is gone by then.
    env_.loop.post([alive = std::weak_ptr<bool>(alive_), self = this] {
        const auto token = alive.lock();
        if (!token) return;
        if (!self->freeClosedToasts() || !self->onAllFreed_) return;
        // The handler may destroy *self, so it runs from a copy and nothing follows it.
        auto handler = self->onAllFreed_;
        handler(*self);
    });
}

bool TPopUp::freeClosedToasts() {
    std::erase_if(toasts_, [](const std::unique_ptr<TfrmPopUp>& t) { return t->phase() == ToastPhase::Closed; });
    return toasts_.empty();
}

}  // namespace halvane
