// Upload and download through our FTP client against curl to the same pyftpdlib server in
// one run. "Plain" moves the bytes as they are (the client's own cost: session, blocks,
// a loop pass per block, the file written); "Stored" is the client's whole operation with
// the zlib stream made or inflated. The ratio counter is our time over curl's.
//
// Size: --size_mb=N (default 4, so the CTest run stays short; the reference figure is 50).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

#include "host/ftp/doubles/recording_progress_panel.h"
#include "host/ftp/ftp_client.h"
#include "host/ftp/ftp_session.h"
#include "host/ftp/tests/pyftpd_server.h"
#include "platform/eventloop/glib_event_loop.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int64_t gSizeMb = 4;

// What the client does per block beside moving the bytes: one pass of the loop.
struct PumpingObserver : halvane::TransferObserver {
    explicit PumpingObserver(platform::EventLoop& loop) : loop(loop) {}
    void workBegin(bool, int64_t) override {}
    void work(int64_t) override { loop.pumpOnce(); }
    void workEnd() override {}
    platform::EventLoop& loop;
};

// The server, the data file and the settings, made once for all benchmarks.
class Bench {
public:
    static Bench& get() {
        static Bench bench;
        return bench;
    }

    fs::path dir;
    std::unique_ptr<halvane::testing::PyFtpdServer> server;
    halvane::FtpSettings settings;
    fs::path data;
    std::string bytes;

private:
    Bench() {
        dir = fs::temp_directory_path() / ("ftp-bench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "local");
        server = std::make_unique<halvane::testing::PyFtpdServer>(dir / "server");
        fs::create_directories(dir / "server" / "Zelvo" / "bench");
        settings.host = "127.0.0.1";
        settings.port = std::to_string(server->port());
        settings.passive = true;  // as curl does
        // Random bytes: what a packed office document looks like to a compressor.
        bytes.resize(static_cast<size_t>(gSizeMb) << 20);
        std::mt19937_64 gen(1);
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            uint64_t v = gen();
            std::memcpy(&bytes[i], &v, 8);
        }
        data = dir / "local" / "data.bin";
        std::ofstream(data, std::ios::binary) << bytes;
    }
    ~Bench() {
        server.reset();
        fs::remove_all(dir);
    }
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double curl(const std::string& options, const std::string& remote) {
    Bench& b = Bench::get();
    const std::string command = "curl -s -S --ftp-method nocwd -u " + b.settings.user + ":" + b.settings.password +
                                " " + options + " ftp://127.0.0.1:" + b.settings.port + "/" + remote;
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("curl failed: " + command);
    return seconds(Clock::now() - start);
}

void report(benchmark::State& state, double ours, double theirs, int iterations) {
    const double mb = static_cast<double>(gSizeMb) * iterations;
    state.counters["ours_MBps"] = mb / ours;
    state.counters["curl_MBps"] = mb / theirs;
    state.counters["ratio"] = ours / theirs;
}

// Each iteration times our transfer, then curl doing the same; both totals are reported.
void compareWithCurl(benchmark::State& state, const std::function<bool()>& ours, const char* failure,
                     const std::string& curlOptions, const std::string& remote) {
    double oursTotal = 0, theirs = 0;
    int n = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool ok = ours();
        const double t = seconds(Clock::now() - start);
        if (!ok) state.SkipWithError(failure);
        state.SetIterationTime(t);
        oursTotal += t;
        theirs += curl(curlOptions, remote);
        ++n;
    }
    report(state, oursTotal, theirs, n);
}

void BM_UploadPlain(benchmark::State& state) {
    Bench& b = Bench::get();
    platform::GlibEventLoop loop;
    compareWithCurl(
        state,
        [&] {
            halvane::FtpSession session(b.settings, {[&] { loop.pumpOnce(); }, {}});
            session.open();
            // The file's pages as they are, as curl reads them while it sends.
            const size_t size = static_cast<size_t>(fs::file_size(b.data));
            const int fd = ::open(b.data.c_str(), O_RDONLY | O_CLOEXEC);
            void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            ::close(fd);
            PumpingObserver observer(loop);
            session.store("Zelvo/bench/ours.bin", std::string_view(static_cast<const char*>(mapped), size), observer);
            ::munmap(mapped, size);
            session.close();
            return true;
        },
        "", "-T " + b.data.string(), "Zelvo/bench/curl.bin");
}

void BM_DownloadPlain(benchmark::State& state) {
    Bench& b = Bench::get();
    fs::copy_file(b.data, b.dir / "server" / "Zelvo" / "bench" / "plain.bin", fs::copy_options::overwrite_existing);
    platform::GlibEventLoop loop;
    compareWithCurl(
        state,
        [&] {
            halvane::FtpSession session(b.settings, {[&] { loop.pumpOnce(); }, {}});
            session.open();
            PumpingObserver observer(loop);
            std::string got = session.retrieve("Zelvo/bench/plain.bin", static_cast<int64_t>(b.bytes.size()), observer);
            session.close();
            std::ofstream(b.dir / "local" / "ours.bin", std::ios::binary) << got;
            return got.size() == b.bytes.size();
        },
        "short download", "-o " + (b.dir / "local" / "curl.bin").string(), "Zelvo/bench/plain.bin");
}

// The client's whole upload: the zlib stream at level 9, then STOR.
void BM_UploadStored(benchmark::State& state) {
    Bench& b = Bench::get();
    platform::GlibEventLoop loop;
    compareWithCurl(
        state,
        [&] {
            halvane::testing::RecordingProgressPanels panels;
            halvane::TFtpClient client(panels.createProgressPanel(), b.settings, loop);
            return client.Upload(false, b.data, "\\Zelvo\\", "bench\\stored.bin", "bench\\", "", "");
        },
        "upload failed", "-T " + b.data.string(), "Zelvo/bench/curl.bin");
}

// The client's whole download: RETR of the stored stream, then inflating into the file.
void BM_DownloadStored(benchmark::State& state) {
    Bench& b = Bench::get();
    platform::GlibEventLoop loop;
    {
        halvane::testing::RecordingProgressPanels panels;
        halvane::TFtpClient client(panels.createProgressPanel(), b.settings, loop);
        if (!client.Upload(false, b.data, "\\Zelvo\\", "bench\\stored.bin", "bench\\", "", "")) {
            state.SkipWithError("upload failed");
            return;
        }
    }
    compareWithCurl(
        state,
        [&] {
            halvane::testing::RecordingProgressPanels panels;
            halvane::TFtpClient client(panels.createProgressPanel(), b.settings, loop);
            return client.Download(false, "Zelvo\\bench\\stored.bin", b.dir / "local" / "stored.bin", "");
        },
        "download failed", "-o " + (b.dir / "local" / "curl.bin").string(), "Zelvo/bench/stored.bin");
}

BENCHMARK(BM_UploadPlain)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadPlain)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadStored)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadStored)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Our own flag first; the rest is Google Benchmark's.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size_mb=", 10) == 0)
            gSizeMb = std::max<int64_t>(1, std::atoll(argv[i] + 10));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
