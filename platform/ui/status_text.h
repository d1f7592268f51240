#pragma once
// The main window's status line: one simple text (box state, audio device) that the
// window shows at its bottom.

#include <string_view>

namespace platform::ui {

class StatusTextSink {
public:
    virtual ~StatusTextSink() = default;
    virtual void setStatusText(std::string_view text) = 0;
};

}  // namespace platform::ui
