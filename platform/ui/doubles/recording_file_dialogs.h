/*
 * Test double for FileDialogService. Each open, save or folder request is appended to calls_ in
 * order and then answered with the oldest scripted answer. Answers are used in FIFO order
 * whichever kind of dialog asks, and an empty queue means the user cancelled. browseFolder packs
 * its title and folder into FileDialogOptions so all three kinds share one Call record. Answers
 * must be scripted before the code under test opens the dialogs.
 */
#pragma once
// File dialog double: records every dialog and answers from a script; with the script
// run out, the user cancels.

#include "platform/ui/file_dialogs.h"

#include <deque>
#include <vector>

namespace platform::ui {

class RecordingFileDialogService : public FileDialogService {
public:
    enum class Kind { Open, Save, Folder };
    struct Call {
        Kind kind;
        WindowHandle owner;
        FileDialogOptions options;  // for Folder: title and initialFolder only
    };

    // nullopt scripts a cancel.
    void scriptAnswer(std::optional<std::filesystem::path> chosen) { answers_.push_back(std::move(chosen)); }
    // The returned reference can be invalidated by a later dialog call, since recording appends to
    // the vector.
    const std::vector<Call>& calls() const { return calls_; }

    std::optional<std::filesystem::path> openFile(WindowHandle owner, const FileDialogOptions& options) override {
        return record({Kind::Open, owner, options});
    }
    std::optional<std::filesystem::path> saveFile(WindowHandle owner, const FileDialogOptions& options) override {
        return record({Kind::Save, owner, options});
    }
    std::optional<std::filesystem::path> browseFolder(WindowHandle owner, std::string_view title,
                                                      const std::filesystem::path& initialFolder) override {
        FileDialogOptions options;
        options.title = std::string(title);
        options.initialFolder = initialFolder;
        return record({Kind::Folder, owner, std::move(options)});
    }

private:
    // The call is recorded before the answer is chosen, so cancelled dialogs also appear in
    // calls().
    std::optional<std::filesystem::path> record(Call call) {
        calls_.push_back(std::move(call));
        if (answers_.empty()) return std::nullopt;
        auto answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    }

    std::deque<std::optional<std::filesystem::path>> answers_;
    std::vector<Call> calls_;
};

}  // namespace platform::ui
