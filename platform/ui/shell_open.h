#pragma once
// Opens a document or an address with the desktop's default handler for it, as a user's
// double click would. Nothing passes through a command shell.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::ui {

struct ShellOpenResult {
    bool launched = false;
    std::string error;  // why not, when not launched
};

class ShellOpen {
public:
    virtual ~ShellOpen() = default;
    // An absolute native path of a document or folder.
    virtual ShellOpenResult openFile(const std::filesystem::path& file) = 0;
    // A URI with its scheme ("https://...", "mailto:..."); text without one is refused.
    virtual ShellOpenResult openUri(std::string_view uri) = 0;
};

}  // namespace platform::ui
