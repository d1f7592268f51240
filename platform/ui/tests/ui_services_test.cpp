/*
 * Checks the platform UI helpers against tables of expected results. It covers how a message-box
 * style value becomes a button set, default button, icon and close result, and how dialog filter
 * text splits into descriptions and patterns. It also checks how the recording doubles of the
 * message-box and file-dialog services log each call and choose each answer. Each table row is
 * checked on its own, with its input streamed into the failure message so a failing row can be
 * found.
 */
#include "platform/ui/doubles/recording_file_dialogs.h"
#include "platform/ui/doubles/recording_message_box.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

// The close result is Cancel when the set has one, OK for a lone OK (also the fallback for an
// unknown set), and 0 for sets with neither, such as yes/no and abort/retry/ignore.
TEST(MessageBoxLayout, StyleBitsGiveButtonsDefaultIconAndClose) {
    struct Case {
        uint32_t style;
        std::vector<int32_t> buttons;
        int32_t defaultButton;
        MessageBoxIcon icon;
        int32_t closeResult;
    };
    // A default-button bit past the last button falls back to the first, as the yes/no row with a
    // fourth default expects IDYES.
    const std::vector<Case> cases = {
        {MB_OK, {IDOK}, IDOK, MessageBoxIcon::None, IDOK},
        {0x124, {IDYES, IDNO}, IDNO, MessageBoxIcon::Question, 0},  // the exit question
        {MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL, MessageBoxIcon::Warning, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, MessageBoxIcon::None, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, MessageBoxIcon::Error, 0},
        {MB_RETRYCANCEL | MB_ICONINFORMATION, {IDRETRY, IDCANCEL}, IDRETRY, MessageBoxIcon::Information, IDCANCEL},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDTRYAGAIN, MessageBoxIcon::None,
         IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON4, {IDYES, IDNO}, IDYES, MessageBoxIcon::None, 0},  // no fourth button
        {0x7 | 0x50, {IDOK}, IDOK, MessageBoxIcon::None, IDOK},                    // unknown set and icon
    };
    for (const Case& c : cases) {
        MessageBoxLayout layout = messageBoxLayout(c.style);
        // std::hex prints the failing style in hex, the same form the rows are written in.
        EXPECT_EQ(layout.buttons, c.buttons) << std::hex << c.style;
        EXPECT_EQ(layout.defaultButton, c.defaultButton) << std::hex << c.style;
        EXPECT_EQ(layout.icon, c.icon) << std::hex << c.style;
        EXPECT_EQ(layout.closeResult, c.closeResult) << std::hex << c.style;
    }
}

// Bars separate descriptions from pattern lists, and semicolons separate patterns, with empty ones
// dropped. A trailing semicolon or bare trailing bar yields no extra pattern, and text with no bar
// is one description with no patterns.
TEST(FileFilter, DialogFilterTextsParse) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"Excel\xE6\x96\x87\xE6\xA1\xA3|*.xls", {{"Excel\xE6\x96\x87\xE6\xA1\xA3", {"*.xls"}}}},
        {"\xE6\x89\x80\xE6\x9C\x89\xE6\x96\x87\xE4\xBB\xB6(*.*)", {{"\xE6\x89\x80\xE6\x9C\x89\xE6\x96\x87\xE4\xBB\xB6(*.*)", {}}}},
        {"Pictures|*.png;*.jpg;|Any|*.*", {{"Pictures", {"*.png", "*.jpg"}}, {"Any", {"*.*"}}}},
        {"A|", {{"A", {}}}},
    };
    for (const Case& c : cases) {
        auto parsed = parseFileFilter(c.text);
        // ASSERT ends the test on a size mismatch, so the indexed loop below never reads past the
        // expected list.
        ASSERT_EQ(parsed.size(), c.filters.size()) << c.text;
        for (size_t i = 0; i < parsed.size(); ++i) {
            EXPECT_EQ(parsed[i].description, c.filters[i].first) << c.text;
            EXPECT_EQ(parsed[i].patterns, c.filters[i].second) << c.text;
        }
    }
}

// The doubles answer from their scripted queue first. Once it is empty, a message box returns its
// default button and a file dialog returns nullopt, as a cancel does.
TEST(UiDoubles, RecordCallsAndAnswerFromTheScriptThenByDefault) {
    RecordingMessageBoxService boxes;
    boxes.scriptAnswer(IDYES);
    EXPECT_EQ(boxes.messageBox(WindowHandle{7}, "q?", "", 0x124), IDYES);
    EXPECT_EQ(boxes.messageBox(kNoWindow, "again?", "", 0x124), IDNO);  // default button
    ASSERT_EQ(boxes.calls().size(), 2u);
    // Every call is recorded in order, whether answered from the script or by default, with its
    // owner and text.
    EXPECT_EQ(boxes.calls()[0].owner, WindowHandle{7});
    EXPECT_EQ(boxes.calls()[1].text, "again?");

    RecordingFileDialogService dialogs;
    dialogs.scriptAnswer(std::filesystem::path("/home/u/a.xls"));
    FileDialogOptions options;
    options.proposedName = "a.xls";
    EXPECT_EQ(dialogs.saveFile(kNoWindow, options), std::filesystem::path("/home/u/a.xls"));
    EXPECT_EQ(dialogs.browseFolder(kNoWindow, "pick", "/home/u"), std::nullopt);  // script run out: cancel
    ASSERT_EQ(dialogs.calls().size(), 2u);
    EXPECT_EQ(dialogs.calls()[0].kind, RecordingFileDialogService::Kind::Save);
    EXPECT_EQ(dialogs.calls()[0].options.proposedName, "a.xls");
    // browseFolder takes no options, yet its starting folder is recorded in the
    // options.initialFolder field of the call record.
    EXPECT_EQ(dialogs.calls()[1].options.initialFolder, std::filesystem::path("/home/u"));
}

}  // namespace
}  // namespace platform::ui
