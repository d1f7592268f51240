#pragma once
// Shell-open double: records what would have been opened (files as their native path,
// addresses as given) and answers a scripted result, launched by default.

#include "platform/ui/shell_open.h"

#include <vector>

namespace platform::ui {

class RecordingShellOpen : public ShellOpen {
public:
    void scriptResult(ShellOpenResult result) { result_ = std::move(result); }
    const std::vector<std::string>& opened() const { return opened_; }

    ShellOpenResult openFile(const std::filesystem::path& file) override {
        opened_.push_back(file.string());
        return result_;
    }
    ShellOpenResult openUri(std::string_view uri) override {
        opened_.emplace_back(uri);
        return result_;
    }

private:
    ShellOpenResult result_{true, {}};
    std::vector<std::string> opened_;
};

}  // namespace platform::ui
