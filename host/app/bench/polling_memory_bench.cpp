// Memory of the program and of its web process while a page polls the office database
// as the office pages do: every tick 20 recordsets from DataHelper_getTable, each walked
// with rs.EOF / rs("NAME") / rs.MoveNext() and given back with DataHelper_Dispose, the
// page's own garbage collector running as it allocates. Each iteration is 1000
// recordsets; the counters give the growth per 1000 recordsets after a warm-up.
// Run for a few minutes with --benchmark_min_time=180.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/app/host_session.h"
#include "host/windows/form_main.h"
#include "platform/ado/tests/temp_database.h"
#include "platform/eventloop/glib_event_loop.h"
#include "platform/testdesktop/desktop_session.h"

namespace halvane {

namespace fs = std::filesystem;

constexpr int kRecordsetsPerIteration = 1000;

const char* const kPollingPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
window.total = 0;
function tick() {
  for (var i = 0; i < 20; ++i) {
    var rs = external.DataHelper_getTable('select USER_ID, USER_NAME from T_USER order by USER_ID');
    var names = [];
    while (!rs.EOF) { names.push(String(rs('USER_NAME'))); rs.MoveNext(); }
    external.DataHelper_Dispose(rs);
    window.total++;
  }
  setTimeout(tick, 0);
}
setTimeout(tick, 0);
</script></body></html>)";

std::string sourceFile(const std::string& relative) {
    std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/" + relative);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Resident set of a process in KiB (0 when it cannot be read).
double residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
    }
    return 0;
}

// The resident set of this program's web processes (its descendants of that name).
double webProcessesKiB() {
    double total = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command.rfind("WebKitWebProc", 0) != 0) continue;  // the name is cut at 15 bytes
        for (pid_t p = std::stoi(name); p > 1;) {
            std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const size_t close = text.rfind(')');
            if (close == std::string::npos) break;
            std::istringstream rest(text.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == getpid()) {
                total += residentKiB(std::stoi(name));
                break;
            }
            p = parent;
        }
    }
    return total;
}

class PollingProgram {
public:
    PollingProgram() {
        ::setenv("HALVANE_REGISTRY_FILE", (fs::path(desktop_.scratchDir()) / "registry").c_str(), 1);
        folder_ = fs::path(desktop_.scratchDir()) / "soak" / "";
        fs::create_directories(folder_ / "web");
        std::ofstream(folder_ / "web" / "poll.htm") << kPollingPage;
        std::ofstream(folder_ / "config.ini") << "[URL]\nPATH=.\\web\\\nPAGE=poll.htm\n\n"
                                                 "[FORM]\nPOSITION=1\nWIDTH=400\nHEIGHT=300\n\n"
                                                 "[Data]\nType=access\nPath=CTI002.mdb\n";
        fs::copy_file(db_.path(), folder_ / "CTI002.mdb");
        if (!platform::browser::initToolkit()) throw std::runtime_error("no display");
        loop_ = std::make_unique<platform::GlibEventLoop>();
        session_ = std::make_unique<HostSession>(*loop_, folder_, ReadConfig(folder_));
        session_->app().Start();
    }
    ~PollingProgram() {
        session_.reset();
        loop_.reset();
        fs::remove_all(folder_);
    }

    // Lets the page poll until it has walked `count` more recordsets.
    void poll(int count) {
        target_ += count;
        const std::string condition = "window.total >= " + std::to_string(target_);
        const int64_t end = loop_->now() + 120000;
        loop_->waitPumping([&] { return pageHolds(condition) || loop_->now() > end; }, 20);
        if (!pageHolds(condition)) throw std::runtime_error("the page stopped polling");
    }

private:
    bool pageHolds(const std::string& condition) {
        try {
            session_->app().FormMain().ScriptCall("if (!(" + condition + ")) throw new Error('not yet');",
                                                  "javascript");
            return true;
        } catch (const ScriptCallError&) {
            return false;
        }
    }

    platform::testing::DesktopSession desktop_;
    platform::ado::testing::TempDatabase db_{sourceFile("demo/db/schema.sql") + sourceFile("demo/db/seed.sql")};
    fs::path folder_;
    std::unique_ptr<platform::GlibEventLoop> loop_;
    std::unique_ptr<HostSession> session_;
    int64_t target_ = 0;
};

PollingProgram* program = nullptr;

void BM_PollingPageMemoryPerThousandRecordsets(benchmark::State& state) {
    const double uiStart = residentKiB(getpid());
    const double webStart = webProcessesKiB();
    for (auto _ : state) program->poll(kRecordsetsPerIteration);
    const double thousands = static_cast<double>(state.iterations());
    state.counters["ui_kib_per_1000"] = (residentKiB(getpid()) - uiStart) / thousands;
    state.counters["web_kib_per_1000"] = (webProcessesKiB() - webStart) / thousands;
    state.counters["ui_kib"] = residentKiB(getpid());
    state.counters["web_kib"] = webProcessesKiB();
    state.SetItemsProcessed(state.iterations() * kRecordsetsPerIteration);
}

BENCHMARK(BM_PollingPageMemoryPerThousandRecordsets)->Unit(benchmark::kMillisecond);

}  // namespace halvane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // One program for every run; the warm-up lets caches, the engine's heaps and the
    // first collections settle before anything is measured.
    halvane::PollingProgram program;
    program.poll(2 * halvane::kRecordsetsPerIteration);
    halvane::program = &program;
    benchmark::RunSpecifiedBenchmarks();
    halvane::program = nullptr;
    benchmark::Shutdown();
    return 0;
}
