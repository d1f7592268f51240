// Rates of the synchronous window.external call, of the engine's own asynchronous
// script-message round trip in the same run, of a host-object property read, and of
// the bare round trip over the bridge's channel (a minimal frame answered by the UI
// side with no dispatch: how close a call comes to its transport).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "platform/browser/brief_poll.h"
#include "platform/browser/browser_context.h"
#include "platform/browser/browser_view.h"
#include "platform/browser/protocol.h"
#include "platform/testdesktop/desktop_session.h"
#include "platform/browser/tests/page_fixture.h"
#include "platform/eventloop/glib_event_loop.h"

namespace platform::browser {
namespace {

// Each page loop and each bare run makes this many calls; the page-side calls pass the same 2000
// as a literal.
constexpr int kCallsPerRun = 2000;

// Each loop times itself with performance.now and returns milliseconds. proxyLoop needs rs, which
// the constructor sets once the page is connected.
const char* const kPage = R"(<!DOCTYPE html><html><body><script>
function syncLoop(n) { var t = performance.now(); for (var i = 0; i < n; ++i) external.Nop(); return performance.now() - t; }
async function asyncLoop(n) {
  var t = performance.now();
  for (var i = 0; i < n; ++i) await window.webkit.messageHandlers.roundTrip.postMessage(i);
  return performance.now() - t;
}
var rs = null;
function proxyLoop(n) { var t = performance.now(); for (var i = 0; i < n; ++i) rs.EOF; return performance.now() - t; }
</script></body></html>)";

// A recordset stand-in with one cheap property.
class OneProperty final : public HostObject {
public:
    // Every member reads as a property and every get answers false, so rs.EOF costs little more
    // than a round trip.
    Member member(const std::string&) override { return Member::Property; }
    Outcome get(const std::string&) override { return Outcome::of(false); }
    Outcome put(const std::string&, const Value&) override { return Outcome::of(Undefined{}); }
    Outcome call(const std::string&, const std::vector<Value>&) override { return Outcome::of(Undefined{}); }
};

class BridgeBench {
public:
    // Construction order: write the page to a scratch folder, start the toolkit, loop, context,
    // window and view, then register the external factory and the roundTrip handler before
    // navigating. It then waits for the load and the connection, and opens the recordset once.
    BridgeBench() {
        const std::string dir = desktop_.scratchDir() + "/bench/";
        g_mkdir_with_parents(dir.c_str(), 0700);
        std::ofstream(dir + "bench.htm") << kPage;
        gchar* dirUrl = g_filename_to_uri(dir.c_str(), nullptr, nullptr);
        const std::string pageUrl = std::string(dirUrl) + "bench.htm";
        BrowserOptions options;
        // Only the scratch folder's origin is allowed, and only these three external members are
        // exposed.
        options.allowedOrigins = {dirUrl};
        options.externalMembers = {"Nop", "Record", "OpenRecordset"};
        g_free(dirUrl);
        if (!initToolkit()) throw std::runtime_error("no display");
        loop_ = std::make_unique<GlibEventLoop>();
        context_ = std::make_unique<BrowserContext>(options);
        context_->useEventLoop(*loop_);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        view_ = std::make_unique<BrowserView>(*context_, GTK_CONTAINER(window_));
        view_->setExternalFactory([this] {
            return std::make_shared<testing::TableExternal>(std::map<std::string, testing::TableExternal::Fn>{
                {"nop", [](const std::vector<Value>&) { return Outcome::of(Undefined{}); }},
                {"record",
                 [this](const std::vector<Value>& a) {
                     // Record takes the page's milliseconds as a double or an int32; any other
                     // value records 0.
                     const double* d = std::get_if<double>(&a.at(0));
                     const int32_t* i = std::get_if<int32_t>(&a.at(0));
                     recorded_ = d ? *d : (i ? *i : 0);
                     return Outcome::of(Undefined{});
                 }},
                {"openrecordset",
                 [](const std::vector<Value>&) { return Outcome::of(HostObjectPtr(std::make_shared<OneProperty>())); }},
            });
        });
        bool loaded = false;
        view_->onDocumentComplete = [&loaded] { loaded = true; };

        auto* web = WEBKIT_WEB_VIEW(view_->widget());
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "roundTrip", nullptr);
        jsc_ = jsc_context_new();
        g_signal_connect(content, "script-message-with-reply-received::roundTrip",
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer) -> gboolean {
                             // The reply echoes the posted value at once, so asyncLoop measures
                             // only the engine's own message round trip.
                             webkit_script_message_reply_return_value(reply, value);
                             return TRUE;
                         }),
                         nullptr);
        gtk_widget_show_all(window_);
        view_->navigate(pageUrl);
        // Both conditions are needed: the document must be complete and the bridge channel must be
        // connected before external calls can be made.
        spinUntil([&] { return loaded && view_->connected(); });
        // The trailing "; 0" makes the script's value a plain number rather than the host object.
        view_->runScript("rs = external.OpenRecordset(); 0");
    }

    // Teardown runs in reverse: the view goes before its window, and the context after both.
    ~BridgeBench() {
        view_.reset();
        gtk_widget_destroy(window_);
        context_.reset();
        g_object_unref(jsc_);
    }

    // Starts a timed loop in the page and returns its milliseconds; the host
    // runs its ordinary loop meanwhile, as it does when a page calls by itself.
    double timePageLoop(const std::string& start) {
        recorded_.reset();
        // setTimeout lets runScript return before the loop starts, so the page's calls arrive
        // while the host spins its ordinary loop. The result comes back through Record.
        view_->runScript("setTimeout(function () { " + start + " }, 0); 0");
        spinUntil([&] { return recorded_.has_value(); });
        return *recorded_;
    }

    // Milliseconds for `count` pings from a peer that waits for each answer as
    // the web process does, answered by the UI side's channel from its loop.
    double timeBareRoundTrips(int count) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        // The bridge takes ownership of fds[0], while the peer thread keeps fds[1].
        context_->bridge().attach(fds[0], "ping peer");
        std::atomic<bool> finished{false};
        double ms = 0;
        std::thread peer([&] {
            wire::FrameReader reader;
            BriefPoll poll(50);  // as the web process waits for its answers
            char buf[4096];
            const auto start = std::chrono::steady_clock::now();
            for (int i = 1; i <= count; ++i) {
                // Ping frames are numbered from 1, and each one's answer is read before the next
                // is sent.
                const std::string frame = wire::encode(wire::Kind::Ping, static_cast<uint32_t>(i), 0, 0, {}, 0);
                if (::send(fds[1], frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) break;
                bool corrupt = false;
                std::optional<wire::Message> answer;
                // Reads until the reader yields a whole message. A corrupt stream, end of stream
                // or read error ends the run early, and the elapsed time is still reported.
                while (!(answer = reader.next(corrupt)) && !corrupt) {
                    poll.await(fds[1]);
                    const ssize_t n = ::read(fds[1], buf, sizeof buf);
                    if (n <= 0) break;
                    reader.append(buf, static_cast<size_t>(n));
                }
                if (!answer) break;
            }
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            finished = true;
        });
        // The UI thread keeps iterating its loop because the channel answers pings from there;
        // joining at once would leave the pings unanswered.
        spinUntil([&] { return finished.load(); });
        peer.join();
        ::close(fds[1]);  // the channel closes on its own end of stream
        return ms;
    }

private:
    void spinUntil(const std::function<bool()>& done) {
        // A sixty-second limit; when it passes, spinUntil throws instead of hanging.
        const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (!done()) {
            if (g_get_monotonic_time() > deadline) throw std::runtime_error("bench page did not answer");
            // Blocks until some source of the default context is ready, then rechecks done().
            g_main_context_iteration(nullptr, TRUE);
        }
    }

    platform::testing::DesktopSession desktop_;
    std::unique_ptr<GlibEventLoop> loop_;
    std::unique_ptr<BrowserContext> context_;
    GtkWidget* window_ = nullptr;
    std::unique_ptr<BrowserView> view_;
    JSCContext* jsc_ = nullptr;
    std::optional<double> recorded_;
};

struct Rates {
    double sync = 0, async = 0, proxy = 0, bare = 0;
};

// Set in main around RunSpecifiedBenchmarks; the benchmark functions use it through this pointer.
BridgeBench* bench = nullptr;
// Each benchmark stores its rate here for the summary that main prints.
Rates rates;

// Times kCallsPerRun round trips per iteration with `timeRun` (milliseconds) and keeps the rate.
void measure(benchmark::State& state, const std::function<double()>& timeRun, double& rate) {
    double totalMs = 0;
    for (auto _ : state) {
        const double ms = timeRun();
        totalMs += ms;
        // Manual time means only the loop's own milliseconds count, not the setup around it.
        state.SetIterationTime(ms / 1000.0);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
    // Worked example: 3 iterations of 2000 calls totalling 600 ms give 6000 / 0.6 = 10,000 calls
    // per second.
    rate = static_cast<double>(state.iterations()) * kCallsPerRun / (totalMs / 1000.0);
    state.counters["calls_per_s"] = rate;
}

void runLoop(benchmark::State& state, const char* start, double& rate) {
    measure(state, [start] { return bench->timePageLoop(start); }, rate);
}

void BM_SynchronousExternalCall(benchmark::State& state) {
    runLoop(state, "external.Record(syncLoop(2000));", rates.sync);
}
void BM_EngineAsyncMessageRoundTrip(benchmark::State& state) {
    runLoop(state, "asyncLoop(2000).then(function (ms) { external.Record(ms) });", rates.async);
}
void BM_HostObjectPropertyRead(benchmark::State& state) {
    runLoop(state, "external.Record(proxyLoop(2000));", rates.proxy);
}
void BM_BareChannelRoundTrip(benchmark::State& state) {
    measure(state, [] { return bench->timeBareRoundTrips(kCallsPerRun); }, rates.bare);
}

// The engine's reference runs first, before the calls' garbage has grown the page's heap.
BENCHMARK(BM_EngineAsyncMessageRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SynchronousExternalCall)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_HostObjectPropertyRead)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BareChannelRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
}  // namespace platform::browser

int main(int argc, char** argv) {
    using namespace platform::browser;
    benchmark::Initialize(&argc, argv);
    // Built after Initialize so the benchmark flags are parsed first; a failure in construction
    // throws out of main.
    BridgeBench b;
    bench = &b;
    benchmark::RunSpecifiedBenchmarks();
    bench = nullptr;
    // Each ratio is printed only when both of its rates were measured, since a filtered-out
    // benchmark leaves its rate at 0.
    if (rates.sync > 0 && rates.async > 0) {
        std::printf("synchronous call %.0f/s, engine async round trip %.0f/s: ratio %.2f\n", rates.sync, rates.async,
                    rates.sync / rates.async);
    }
    if (rates.sync > 0 && rates.bare > 0) {
        // Prints bare/sync, the number of bare round trips one call costs: bare 40,000/s against
        // sync 10,000/s prints 4.00x.
        std::printf("bare channel round trip %.0f/s: a trivial call costs %.2fx a bare round trip\n", rates.bare,
                    rates.bare / rates.sync);
    }
    if (rates.sync > 0 && rates.proxy > 0) {
        std::printf("host-object property read %.0f/s: cost %.2fx a trivial call\n", rates.proxy,
                    rates.sync / rates.proxy);
    }
    benchmark::Shutdown();
    return 0;
}
