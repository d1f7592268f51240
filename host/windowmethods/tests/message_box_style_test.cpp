#include "host/windowmethods/message_box_style.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(MessageBoxStyle, PageNumbersMakeTheStyle) {
    struct Case {
        int8_t button, icon, def;
        std::optional<uint32_t> style;
    };
    const Case cases[] = {
        {0, 0, 0, 0x000u},   {4, 2, 1, 0x124u},       {3, 3, 2, 0x233u},   {5, 4, 3, 0x345u},
        {1, 1, 0, 0x011u},   {6, 0, 0, std::nullopt}, {9, 0, 0, std::nullopt},
        {0, 5, 0, std::nullopt}, {0, 0, 4, std::nullopt}, {-1, 0, 0, std::nullopt},
        {0, -1, 0, std::nullopt}, {16, 0, 0, 0x010u},  // a button value spilling into the icon bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageMessageBoxStyle(c.button, c.icon, c.def), c.style)
            << int(c.button) << "," << int(c.icon) << "," << int(c.def);
    }
}

}  // namespace
}  // namespace halvane
