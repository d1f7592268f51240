#pragma once
// ShellOpen through GIO's default-application lookup (the desktop's MIME and URL-scheme
// associations).

#include "platform/ui/shell_open.h"

namespace platform::ui {

class GioShellOpen : public ShellOpen {
public:
    ShellOpenResult openFile(const std::filesystem::path& file) override;
    ShellOpenResult openUri(std::string_view uri) override;
};

}  // namespace platform::ui
