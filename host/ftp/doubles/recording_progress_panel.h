// Transfer panel double: every call goes into one shared log as a line ("show",
// "title 正在上传文件...", "max 120", ...), so tests see the order across panels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/ftp/progress_panel.h"

namespace halvane::testing {

class RecordingProgressPanel : public ProgressPanel {
public:
    explicit RecordingProgressPanel(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
    void show() override { add("show"); }
    void hide() override { add("hide"); }
    void setTitle(std::string_view text) override { add("title " + std::string(text)); }
    void setSpeedText(std::string_view text) override { add("speed " + std::string(text)); }
    void setDoneText(std::string_view text) override { add("done " + std::string(text)); }
    void setMax(int64_t max) override { add("max " + std::to_string(max)); }
    void setPosition(int64_t position) override { add("pos " + std::to_string(position)); }

private:
    void add(std::string line) { log_->push_back(std::move(line)); }
    std::shared_ptr<std::vector<std::string>> log_;
};

class RecordingProgressPanels : public ProgressPanelFactory {
public:
    std::unique_ptr<ProgressPanel> createProgressPanel() override {
        ++created;
        return std::make_unique<RecordingProgressPanel>(log);
    }
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    int created = 0;
};

}  // namespace halvane::testing
