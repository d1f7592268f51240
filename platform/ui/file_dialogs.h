#pragma once
// The open, save and folder choosers. Results are native paths; turning them into page
// form (and page paths into initial folders) is the caller's job, through the path mapper.

#include "platform/ui/window_handle.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

struct FileFilter {
    std::string description;            // "Excel文档"
    std::vector<std::string> patterns;  // "*.xls"; empty: every file
};

// Reads the "description|pattern;pattern|description|pattern" form that dialog filters
// were given in; an odd last description gets no patterns (every file).
std::vector<FileFilter> parseFileFilter(std::string_view filter);

struct FileDialogOptions {
    std::string title;                  // empty: the backend's own
    std::vector<FileFilter> filters;    // empty: every file
    std::string proposedName;           // file name filled in
    std::string defaultExtension;       // appended to a typed name without one ("xls")
    std::filesystem::path initialFolder;
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // Each answers the chosen path, or nothing when the user cancels.
    virtual std::optional<std::filesystem::path> openFile(WindowHandle owner, const FileDialogOptions& options) = 0;
    virtual std::optional<std::filesystem::path> saveFile(WindowHandle owner, const FileDialogOptions& options) = 0;
    virtual std::optional<std::filesystem::path> browseFolder(WindowHandle owner, std::string_view title,
                                                              const std::filesystem::path& initialFolder) = 0;
};

}  // namespace platform::ui
