/*
 * Checks, case by case, which screen edge GetTaskbarEdge reports for a taskbar rectangle, that
 * TaskbarRectFromWorkArea turns a primary monitor's work area into such a rectangle wherever the
 * monitor sits, and that ToastEdge falls back to the bottom.
 */
#include "host/notifier/taskbar_edge.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(TaskbarEdge, ReportedRectangleGivesItsEdge) {
    struct Case {
        SideRect bar;
        TaskbarEdge edge;
    };
    // Rectangles are left, top, right, bottom on a 1024x768 screen; the last bar overhangs every
    // side by 2 pixels and is only 32 pixels tall, and must still read as Top.
    const Case cases[] = {
        {{0, 0, 40, 768}, TaskbarEdge::Left},
        {{0, 0, 1024, 30}, TaskbarEdge::Top},
        {{984, 0, 1024, 768}, TaskbarEdge::Right},
        {{0, 728, 1024, 768}, TaskbarEdge::Bottom},
        {{-2, -2, 1026, 30}, TaskbarEdge::Top},  // a bar hanging over the screen's corner
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetTaskbarEdge(c.bar), c.edge) << c.bar.left << "," << c.bar.top << "," << c.bar.right;
    }
    // No reported rectangle gives None rather than a guessed edge.
    EXPECT_EQ(GetTaskbarEdge(std::nullopt), TaskbarEdge::None);
}

TEST(TaskbarEdge, WorkAreaInsetBecomesTheBarsRectangle) {
    const platform::ui::ScreenSize screen{1024, 768};
    struct Case {
        platform::ui::ScreenPoint origin;  // of the primary monitor among others
        platform::ui::ScreenRect area;
        TaskbarEdge edge;
    };
    // Areas are left, top, width, height, and the inset is the gap to the screen. In the two-panel
    // case the top gap is 24 and the bottom gap 768 - 24 - 704 = 40, and the larger gap wins.
    // Offset origins expect the same edges as the (0, 0) cases, so the monitor's position must not
    // change the result.
    const Case cases[] = {
        {{0, 0}, {0, 0, 1024, 728}, TaskbarEdge::Bottom},
        {{0, 0}, {0, 30, 1024, 738}, TaskbarEdge::Top},
        {{0, 0}, {48, 0, 976, 768}, TaskbarEdge::Left},
        {{0, 0}, {0, 0, 960, 768}, TaskbarEdge::Right},
        {{0, 0}, {0, 24, 1024, 704}, TaskbarEdge::Bottom},  // a top panel and a wider bottom one
        {{0, 0}, {0, 0, 1024, 768}, TaskbarEdge::None},
        // Right of another monitor, below one, and left of or above one (negative origin).
        {{1280, 0}, {1280, 0, 1024, 728}, TaskbarEdge::Bottom},
        {{1280, 0}, {1280, 30, 1024, 738}, TaskbarEdge::Top},
        {{1280, 0}, {1328, 0, 976, 768}, TaskbarEdge::Left},
        {{0, 1024}, {0, 1024, 1024, 728}, TaskbarEdge::Bottom},
        {{0, 1024}, {0, 1024, 960, 768}, TaskbarEdge::Right},
        {{-1024, -768}, {-1024, -768, 1024, 728}, TaskbarEdge::Bottom},
        {{1280, 256}, {1280, 256, 1024, 768}, TaskbarEdge::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetTaskbarEdge(TaskbarRectFromWorkArea(screen, c.origin, c.area)), c.edge)
            << c.origin.x << "," << c.origin.y << ": " << c.area.left << "," << c.area.top << " " << c.area.width
            << "x" << c.area.height;
    }
}

TEST(TaskbarEdge, ToastsComeFromTheBottomWhenNoBarIsReported) {
    EXPECT_EQ(ToastEdge(TaskbarEdge::None), TaskbarEdge::Bottom);
    EXPECT_EQ(ToastEdge(TaskbarEdge::Left), TaskbarEdge::Left);
}

}  // namespace
}  // namespace halvane
