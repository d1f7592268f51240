/*
 * Checks how three page numbers (buttons, icon and default button) become a message box style
 * word. It also checks that ShowPageMessageBox shows a box only when the style is valid, and
 * otherwise answers 0 without showing anything.
 */
#include "host/windowmethods/message_box_style.h"

#include <gtest/gtest.h>

#include "platform/ui/doubles/recording_message_box.h"

namespace halvane {
namespace {

TEST(MessageBoxStyle, PageNumbersMakeTheStyle) {
    struct Case {
        int8_t button, icon, def;
        std::optional<uint32_t> style;
    };
    // The accepted cases fit button + icon*0x10 + default*0x100; for example 4, 2, 1 gives 0x124.
    // Buttons 7 and 9, icon 5, default 4 and any negative value give nullopt.
    const Case cases[] = {
        {0, 0, 0, 0x000u},   {4, 2, 1, 0x124u},       {3, 3, 2, 0x233u},   {5, 4, 3, 0x345u},
        {1, 1, 0, 0x011u},   {6, 0, 0, 0x006u},       {7, 0, 0, std::nullopt}, {9, 0, 0, std::nullopt},
        {0, 5, 0, std::nullopt}, {0, 0, 4, std::nullopt}, {-1, 0, 0, std::nullopt},
        {0, -1, 0, std::nullopt}, {16, 0, 0, 0x010u},  // a button value spilling into the icon bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageMessageBoxStyle(c.button, c.icon, c.def), c.style)
            << int(c.button) << "," << int(c.icon) << "," << int(c.def);
    }
}

TEST(MessageBoxStyle, ShowsTheBoxOrAnswersZero) {
    platform::ui::RecordingMessageBoxService boxes;
    boxes.scriptAnswer(platform::ui::IDNO);
    const platform::ui::WindowHandle owner{7};
    EXPECT_EQ(ShowPageMessageBox(boxes, owner, "确定删除?", "提示", 4, 2, 1), platform::ui::IDNO);
    // Button 9 has no style, so the box service is never called and the answer is 0. Only the
    // first call is recorded.
    EXPECT_EQ(ShowPageMessageBox(boxes, owner, "x", "", 9, 0, 0), 0);
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.calls()[0].owner, owner);
    EXPECT_EQ(boxes.calls()[0].text, "确定删除?");
    EXPECT_EQ(boxes.calls()[0].caption, "提示");
    EXPECT_EQ(boxes.calls()[0].style, 0x124u);
}

}  // namespace
}  // namespace halvane
