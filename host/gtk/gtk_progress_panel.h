// Transfer panels on GTK: a framed 305 x 80 panel in the main window's overlay, centred
// over its page, with blue labels at the fixed places and a progress bar.
#pragma once

#include <functional>

#include "host/ftp/progress_panel.h"

typedef struct _GtkOverlay GtkOverlay;

namespace halvane {

class GtkProgressPanels final : public ProgressPanelFactory {
public:
    // overlay gives the main window's overlay, or null while there is none.
    explicit GtkProgressPanels(std::function<GtkOverlay*()> overlay) : overlay_(std::move(overlay)) {}
    std::unique_ptr<ProgressPanel> createProgressPanel() override;

private:
    std::function<GtkOverlay*()> overlay_;
};

}  // namespace halvane
