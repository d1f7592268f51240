#pragma once
// Status line double: keeps every text set, the last one being what the window shows.

#include "platform/ui/status_text.h"

#include <string>
#include <vector>

namespace platform::ui {

class RecordingStatusText : public StatusTextSink {
public:
    void setStatusText(std::string_view text) override { texts_.emplace_back(text); }
    const std::vector<std::string>& texts() const { return texts_; }
    std::string current() const { return texts_.empty() ? std::string() : texts_.back(); }

private:
    std::vector<std::string> texts_;
};

}  // namespace platform::ui
