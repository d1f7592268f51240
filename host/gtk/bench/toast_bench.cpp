// Toasts on a real X server with long messages, as pages send them: the CPU time of
// showing them until each has slid in and been drawn, against toasts with short texts.
// The process's CPU time is the figure: the slide itself takes its fixed 25 ms steps.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "host/gtk/gtk_toast_view.h"
#include "host/gtk/pango_text_measurer.h"
#include "host/notifier/notifier.h"
#include "platform/eventloop/glib_event_loop.h"
#include "platform/eventloop/loop_timer.h"
#include "platform/testdesktop/desktop_session.h"
#include "platform/ui/doubles/fixed_screen_queries.h"
#include "platform/ui/doubles/recording_shell_open.h"

namespace halvane {
namespace {

// A message of `chars` characters in words and lines, Chinese and Latin mixed.
std::string LongText(size_t chars) {
    static const std::string words[] = {"客户", "张三", "来电", "13800000000", "会议改到十点", "office", "\r"};
    std::string text;
    size_t count = 0;
    for (size_t i = 0; count < chars; ++i) {
        const std::string& w = words[i % std::size(words)];
        text += w;
        text += ' ';
        count += g_utf8_strlen(w.c_str(), -1) + 1;
    }
    return text;
}

class ToastDesk {
public:
    ToastDesk() {
        gtk_init_check(nullptr, nullptr);
        screen_.size = {1280, 1024};
        screen_.area = {0, 0, 1280, 984};
    }

    // Shows one toast for each text, as ShowBalloonHint does, until all have slid in.
    void showAll(const std::vector<std::string>& texts) {
        Notifier notifier({loop_, screen_, measurer_, shell_, GtkToastView::Factory()});
        std::vector<TfrmPopUp*> toasts;
        for (const std::string& text : texts) {
            notifier.ShowNotifier(text, "王芳", "会议改到十点", 0, 0, 0);
            toasts.push_back(notifier.LastNotifier()->toasts().back());
        }
        platform::LoopTimer tick(loop_);  // keeps the wait's checks coming
        tick.setInterval(10);
        tick.setOnTimer([] {});
        loop_.runUntil([&] {
            for (TfrmPopUp* t : toasts)
                if (t->phase() != ToastPhase::Shown) return false;
            return true;
        });
        // The last step's picture reaches the server.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        gdk_display_sync(gdk_display_get_default());
    }

private:
    platform::testing::DesktopSession desktop_{1280, 1024};
    platform::GlibEventLoop loop_;
    platform::ui::FixedScreenQueries screen_;
    PangoTextMeasurer measurer_;
    platform::ui::RecordingShellOpen shell_;
};

ToastDesk* desk = nullptr;

void Run(benchmark::State& state, const std::vector<std::string>& texts) {
    for (auto _ : state) desk->showAll(texts);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

// One toast of 48,000 characters.
void BM_OneLongToast(benchmark::State& state) { Run(state, {LongText(48000)}); }

// 200 toasts, every other one `longText`, the rest a line.
void ManyToasts(benchmark::State& state, const std::string& longText) {
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) texts.push_back(i % 2 == 0 ? longText : "新消息 " + std::to_string(i));
    Run(state, texts);
}

// Every other one with 300,000 characters.
void BM_ManyLongToasts(benchmark::State& state) { ManyToasts(state, LongText(300000)); }

// Every other one a letter under 300,000 combining marks: characters without width.
void BM_ManyMarkedToasts(benchmark::State& state) {
    std::string marked = "a";
    for (int i = 0; i < 300000; ++i) marked += "\u0301";
    ManyToasts(state, marked);
}

// The same 200 toasts with a line each: what the long texts should cost at most.
void BM_ManyShortToasts(benchmark::State& state) {
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) texts.push_back("新消息 " + std::to_string(i));
    Run(state, texts);
}

BENCHMARK(BM_OneLongToast)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ManyLongToasts)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);
BENCHMARK(BM_ManyMarkedToasts)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);
BENCHMARK(BM_ManyShortToasts)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace halvane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    halvane::ToastDesk desk;
    halvane::desk = &desk;
    benchmark::RunSpecifiedBenchmarks();
    halvane::desk = nullptr;
    benchmark::Shutdown();
    return 0;
}
