// The open, save and folder choosers as modal GTK file chooser dialogs. The save
// chooser never asks before replacing: callers that must not replace say so themselves.
#pragma once

#include <functional>

#include "platform/ui/file_dialogs.h"

typedef struct _GtkWindow GtkWindow;

namespace halvane {

class GtkFileDialogs final : public platform::ui::FileDialogService {
public:
    // Finds the toplevel of an owner handle (null: an unowned dialog).
    explicit GtkFileDialogs(std::function<GtkWindow*(platform::ui::WindowHandle)> windowOf)
        : windowOf_(std::move(windowOf)) {}

    std::optional<std::filesystem::path> openFile(platform::ui::WindowHandle owner,
                                                  const platform::ui::FileDialogOptions& options) override;
    std::optional<std::filesystem::path> saveFile(platform::ui::WindowHandle owner,
                                                  const platform::ui::FileDialogOptions& options) override;
    std::optional<std::filesystem::path> browseFolder(platform::ui::WindowHandle owner, std::string_view title,
                                                      const std::filesystem::path& initialFolder) override;

private:
    std::function<GtkWindow*(platform::ui::WindowHandle)> windowOf_;
};

}  // namespace halvane
