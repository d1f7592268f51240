// Message boxes as modal GTK dialogs, laid out by the shared style rules.
#pragma once

#include <functional>

#include "platform/ui/message_box.h"

typedef struct _GtkWindow GtkWindow;

namespace halvane {

class GtkMessageBox final : public platform::ui::MessageBoxService {
public:
    // Finds the toplevel of an owner handle (null: an unowned box).
    explicit GtkMessageBox(std::function<GtkWindow*(platform::ui::WindowHandle)> windowOf)
        : windowOf_(std::move(windowOf)) {}

    int32_t messageBox(platform::ui::WindowHandle owner, std::string_view text, std::string_view caption,
                       uint32_t style) override;

private:
    std::function<GtkWindow*(platform::ui::WindowHandle)> windowOf_;
};

}  // namespace halvane
