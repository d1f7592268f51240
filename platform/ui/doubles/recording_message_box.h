#pragma once
// Message box double: records every box and answers from a script, or with the box's
// default button (as if the user pressed Enter) once the script runs out.

#include "platform/ui/message_box.h"

#include <deque>
#include <string>
#include <vector>

namespace platform::ui {

class RecordingMessageBoxService : public MessageBoxService {
public:
    struct Call {
        WindowHandle owner;
        std::string text;
        std::string caption;
        uint32_t style;
    };

    void scriptAnswer(int32_t resultId) { answers_.push_back(resultId); }
    const std::vector<Call>& calls() const { return calls_; }

    int32_t messageBox(WindowHandle owner, std::string_view text, std::string_view caption, uint32_t style) override {
        calls_.push_back({owner, std::string(text), std::string(caption), style});
        if (answers_.empty()) return messageBoxLayout(style).defaultButton;
        int32_t answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

private:
    std::deque<int32_t> answers_;
    std::vector<Call> calls_;
};

}  // namespace platform::ui
