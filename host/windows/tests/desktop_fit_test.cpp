// Window sizes and places from pages and config.ini, held to what the desktop can take.
#include "host/windows/desktop_fit.h"

#include <climits>

#include "host/windows/tests/app_fixture.h"

namespace halvane::testing {
namespace {

using Bounds = std::tuple<int32_t, int32_t, int32_t, int32_t>;  // left, top, width, height

// Bounds is a tuple, so the cases compare all four values at once.
Bounds BoundsOf(const ModelWindow& m) { return {m.left, m.top, m.width, m.height}; }

// Against a 1024x768 desktop at the origin, a window that shows any pixel keeps its place, and
// sizes are capped to the desktop. A window further out is pulled back until one pixel shows: left
// -5000 with width 300 becomes -299.
TEST(FitToDesktop, KeepsEveryWindowTheDesktopCanShow) {
    const platform::ui::ScreenRect desktop{0, 0, 1024, 768};
    struct Case {
        const char* name;
        Bounds in, out;
    };
    const Case cases[] = {
        {"a window on the screen stays", {10, 20, 400, 300}, {10, 20, 400, 300}},
        {"partly off every edge stays", {-399, -299, 400, 300}, {-399, -299, 400, 300}},
        {"its last pixel on the right stays", {1023, 767, 400, 300}, {1023, 767, 400, 300}},
        {"no larger than the desktop", {1, 1, 40000, 40000}, {1, 1, 1024, 768}},
        {"every value the largest", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {1023, 767, 1024, 768}},
        {"every value the smallest", {INT_MIN, INT_MIN, INT_MIN, INT_MIN}, {0, 0, 0, 0}},
        {"off to the left and above", {-5000, -5000, 300, 200}, {-299, -199, 300, 200}},
        {"a size of 0 stands", {10, 20, 0, 0}, {10, 20, 0, 0}},
    };
    for (const Case& c : cases) {
        ModelWindow m;
        std::tie(m.left, m.top, m.width, m.height) = c.in;
        FitToDesktop(m, desktop);
        EXPECT_EQ(BoundsOf(m), c.out) << c.name;
    }
    // A second monitor left of the screen is desktop too.
    ModelWindow m;
    // The desktop starts at -1280 and is 2304 wide. Width 5000 is capped to 2304, and left -1500
    // stays because the window still overlaps it.
    std::tie(m.left, m.top, m.width, m.height) = Bounds{-1500, 100, 5000, 300};
    FitToDesktop(m, {-1280, 0, 2304, 1024});
    EXPECT_EQ(BoundsOf(m), (Bounds{-1500, 100, 2304, 300}));
    // No desktop known: the window system's own limit.
    std::tie(m.left, m.top, m.width, m.height) = Bounds{INT_MAX, 0, INT_MAX, 10};
    // An empty desktop rect caps the size at kLargestWindow and the place at one less.
    FitToDesktop(m, {});
    EXPECT_EQ(BoundsOf(m), (Bounds{kLargestWindow - 1, 0, kLargestWindow, 10}));
}

class DesktopFit : public AppFixture {};

// From config.ini on a 1024x768 screen, WIDTH INT_MAX caps to 1024 and HEIGHT INT_MIN to 0.
// FixedWidth and FixedHeight hold those fitted sizes.
TEST_F(DesktopFit, PagesAndSettingsCannotMakeAWindowTheDesktopCannotTake) {
    desktop.screenQueries.size = {1024, 768};
    config.AppConfig.POSITION = 2;
    config.AppConfig.WIDTH = INT_MAX;
    config.AppConfig.HEIGHT = INT_MIN;
    start();
    EXPECT_EQ(BoundsOf(main().Model()), (Bounds{-100, 0, 1024, 0}));
    EXPECT_EQ(std::pair(main().FixedWidth, main().FixedHeight), std::pair(1024, 0));

    ASSERT_TRUE(mainPage().call("SetFormPosition", {1, 1, 40000, 40000}).ok());
    EXPECT_EQ(BoundsOf(main().Model()), (Bounds{1, 1, 1024, 768}));
    ASSERT_TRUE(mainPage().call("SetFormPosition", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}).ok());
    EXPECT_EQ(BoundsOf(main().Model()), (Bounds{1023, 767, 1024, 768}));

    std::vector<browser::Value> args{std::string("big"), std::string("Big"), std::string("a.htm"), INT_MIN,
                                     INT_MAX, INT_MIN, INT_MAX, 0, 0, 0, 0, 1, 1, 0, 0};
    ASSERT_TRUE(mainPage().call("NewChildForm", args).ok());
    ASSERT_NE(app->ChildForm(0), nullptr);
    // Left INT_MIN becomes 0, top INT_MAX 767, width INT_MIN 0 and height INT_MAX 768.
    EXPECT_EQ(BoundsOf(app->ChildForm(0)->Model()), (Bounds{0, 767, 0, 768}));
    args[0] = std::string("centred");
    args[7] = 1;
    ASSERT_TRUE(mainPage().call("NewChildForm", args).ok());
    ASSERT_NE(app->ChildForm(1), nullptr);
    // Setting args[7] to 1 gives the same fitted size centred on the 1024x768 screen: (1024 - 0) /
    // 2 = 512 and (768 - 768) / 2 = 0.
    EXPECT_EQ(BoundsOf(app->ChildForm(1)->Model()), (Bounds{512, 0, 0, 768}));
}

}  // namespace
}  // namespace halvane::testing
