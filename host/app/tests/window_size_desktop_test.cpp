// Window sizes and places at their extremes through the real engine: whatever a page or
// config.ini asks, the window fits the desktop and its page lives on at that size.
#include <gtk/gtk.h>

#include <climits>

#include "host/app/tests/program_fixture.h"
#include "host/app/tests/view_events.h"

namespace halvane {
namespace {

// Counts the frames it paints; `marker` tells this document from a reloaded one.
const char* const kSizePage = R"page(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="background:linear-gradient(#9cf,#fff)"><div id="box">size</div>
<script>
window.marker = 42; window.painted = 0;
function paint() { window.painted++; requestAnimationFrame(paint); }
requestAnimationFrame(paint);
</script></body></html>)page";

constexpr int kDesktopWidth = 1280, kDesktopHeight = 1024;  // the test desktop's screen

using Bounds = std::tuple<int32_t, int32_t, int32_t, int32_t>;

Bounds BoundsOf(const ModelWindow& m) { return {m.left, m.top, m.width, m.height}; }

class WindowSizesOnTheDesktop : public testing::ProgramTest {
protected:
    // The window titled `caption` has its model's size on the screen, its page has taken
    // the view's size and painted at it twice since, and is still the same document.
    ::testing::AssertionResult livesAtItsSize(BrowserWindow& w, const std::string& caption) {
        int viewWidth = 0, viewHeight = 0;
        const bool sized = waitFor([&] {
            GtkWidget* view = testing::ViewOf(caption);
            if (!view) return false;
            GtkWidget* top = gtk_widget_get_toplevel(view);
            if (gtk_widget_get_allocated_width(top) != w.Model().width ||
                gtk_widget_get_allocated_height(top) != w.Model().height)
                return false;
            viewWidth = gtk_widget_get_allocated_width(view);
            viewHeight = gtk_widget_get_allocated_height(view);
            return pageHolds(w, "window.innerWidth === " + std::to_string(viewWidth) +
                                    " && window.innerHeight === " + std::to_string(viewHeight));
        });
        if (!sized) return ::testing::AssertionFailure() << caption << " never took its size with a live page";
        if (!pageHolds(w, "(window.paintedAtSize = window.painted) >= 0"))
            return ::testing::AssertionFailure() << "the page stopped answering";
        if (!waitFor([&] { return pageHolds(w, "window.painted >= window.paintedAtSize + 2"); }))
            return ::testing::AssertionFailure() << "the page paints no more at " << viewWidth << "x" << viewHeight;
        if (!pageHolds(w, "window.marker === 42 && window.external.GetFormIdx() === " + std::to_string(w.FormIdx())))
            return ::testing::AssertionFailure() << "the page lost its document or its script object";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(WindowSizesOnTheDesktop, PagesAskingForHugeWindowsGetTheDesktopAndLiveOn) {
    StartProgram({{"size.htm", kSizePage}}, {}, "size.htm");
    BrowserWindow& main = app().FormMain();
    ASSERT_TRUE(livesAtItsSize(main, "Marlo话务秘书"));

    const struct {
        const char* call;
        Bounds expected;
    } moves[] = {
        {"SetFormPosition(1, 1, 40000, 40000)", {1, 1, kDesktopWidth, kDesktopHeight}},
        {"SetFormPosition(2147483647, 2147483647, 2147483647, 2147483647)",
         {kDesktopWidth - 1, kDesktopHeight - 1, kDesktopWidth, kDesktopHeight}},
        {"SetFormPosition(100, 50, 600, 400)", {100, 50, 600, 400}},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.call);
        main.ScriptCall(std::string("window.external.") + move.call + ";", "javascript");
        // The desktop's news of the size before may still come in: the model follows it, then this one.
        EXPECT_TRUE(waitFor([&] { return BoundsOf(main.Model()) == move.expected; }))
            << ::testing::PrintToString(BoundsOf(main.Model()));
        EXPECT_TRUE(livesAtItsSize(main, "Marlo话务秘书"));
    }

    // A child as large and as far off as the numbers go, and a modal one that answers.
    main.ScriptCall("window.external.NewChildForm('big', '大窗口', 'size.htm', -2147483648, 2147483647,"
                    " 2147483647, 2147483647, 0, 0, 0, 0, 1, 1, 0, 0);",
                    "javascript");
    ASSERT_NE(app().ChildForm(0), nullptr);
    const Bounds farOff{-kDesktopWidth + 1, kDesktopHeight - 1, kDesktopWidth, kDesktopHeight};
    EXPECT_TRUE(waitFor([&] { return BoundsOf(app().ChildForm(0)->Model()) == farOff; }))
        << ::testing::PrintToString(BoundsOf(app().ChildForm(0)->Model()));
    EXPECT_TRUE(livesAtItsSize(*app().ChildForm(0), "大窗口"));

    main.ScriptCall("window.modalResult = null; setTimeout(function () { window.modalResult ="
                    " window.external.NewChildForm('pick', '选择', 'answer.htm', 2147483647, 0, 40000, 40000,"
                    " 1, 1, 0, 0, 1, 1, 0, 0); }, 0);",
                    "javascript");
    EXPECT_TRUE(waitFor([&] { return pageHolds(main, "window.modalResult === '客户 2'"); }));
    EXPECT_TRUE(livesAtItsSize(main, "Marlo话务秘书"));
}

TEST_F(WindowSizesOnTheDesktop, SettingsAskingForAHugeWindowGetTheDesktop) {
    namespace fs = std::filesystem;
    folder = fs::path(desktop->scratchDir()) / "huge" / "";
    fs::create_directories(folder / "web");
    std::ofstream(folder / "web" / "size.htm") << kSizePage;
    std::ofstream(folder / "config.ini") << "[URL]\nPATH=.\\web\\\nPAGE=size.htm\n\n"
                                            "[FORM]\nPOSITION=0\nLEFT=2147483647\nTOP=-2147483648\n"
                                            "WIDTH=2147483647\nHEIGHT=0x7FFFFFFF\n";
    Launch();
    const Bounds farOff{kDesktopWidth - 1, -kDesktopHeight + 1, kDesktopWidth, kDesktopHeight};
    EXPECT_TRUE(waitFor([&] { return BoundsOf(app().FormMain().Model()) == farOff; }))
        << ::testing::PrintToString(BoundsOf(app().FormMain().Model()));
    EXPECT_TRUE(livesAtItsSize(app().FormMain(), "Marlo话务秘书"));
}

}  // namespace
}  // namespace halvane
