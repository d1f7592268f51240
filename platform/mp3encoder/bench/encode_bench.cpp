// One minute of 8 kHz stereo through our binding against the `lame` command line on
// the same PCM, timed in the same run. Counter "ratio" = binding time / command time.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mp3encoder/lame_shim.h"
#include "platform/mp3encoder/mp3_encoder.h"

namespace {

using namespace platform::mp3encoder;
using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 60;

std::vector<uint8_t> Speechlike() {
    std::vector<int16_t> samples;
    samples.reserve(8000 * kSeconds * 2);
    uint32_t noise = 1;
    for (int i = 0; i < 8000 * kSeconds; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double t = i / 8000.0;
        const double v = 6000 * std::sin(2 * M_PI * 300 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) +
                         500.0 * ((noise >> 16) % 200 - 100) / 100.0;
        samples.push_back(static_cast<int16_t>(v));
        samples.push_back(static_cast<int16_t>(v * 0.8));
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    return {bytes, bytes + samples.size() * 2};
}

double EncodeWithBinding(const std::vector<uint8_t>& pcm) {
    const auto start = Clock::now();
    LameShim shim;
    Mp3Encoder encoder(shim);
    BE_CONFIG& c = encoder.Config();
    c.dwConfig = BE_CONFIG_LAME;
    c.dwStructVersion = CURRENT_STRUCT_VERSION;
    c.dwStructSize = CURRENT_STRUCT_SIZE;
    c.dwSampleRate = c.dwReSampleRate = 8000;
    c.nMode = BE_MP3_MODE_STEREO;
    c.dwBitrate = 32;
    c.dwMaxBitrate = 320;
    c.nPreset = LQP_LOW_QUALITY;
    c.bCRC = 1;
    encoder.SetBlockAlign(4);
    MemoryStream out;
    if (encoder.EncodeInit() != 0) return -1;
    // The recorder hands the encoder one-second buffers.
    for (size_t at = 0; at < pcm.size(); at += 32000)
        encoder.EncodeBufferToStream(pcm.data() + at, std::min<size_t>(32000, pcm.size() - at), out);
    encoder.EncodeCloseToStream(out);
    benchmark::DoNotOptimize(out.bytes().data());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double EncodeWithCommandLine(const std::string& in, const std::string& out) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // It warns about its raw-input reader on stderr at every run.
        if (FILE* null = std::fopen("/dev/null", "w")) ::dup2(fileno(null), 2);
        ::execl("/usr/bin/lame", "lame", "--quiet", "-r", "-s", "8", "--bitwidth", "16", "--signed",
                "--little-endian", "-m", "s", "-b", "32", "--cbr", "-q", "9", "-p", "-t", "--resample", "8",
                in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_OneMinuteBindingVersusLameCommandLine(benchmark::State& state) {
    if (::access("/usr/bin/lame", X_OK) != 0) {
        state.SkipWithError("the lame command line is not installed");
        return;
    }
    const std::vector<uint8_t> pcm = Speechlike();
    const auto folder = std::filesystem::temp_directory_path() / ("mp3encoder_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string in = (folder / "minute.pcm").string();
    const std::string out = (folder / "minute.mp3").string();
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), pcm.size());

    double binding = 0, command = 0;
    for (auto _ : state) {
        const double b = EncodeWithBinding(pcm);
        const double c = EncodeWithCommandLine(in, out);
        if (b < 0 || c < 0) {
            state.SkipWithError("an encoder failed");
            break;
        }
        binding += b;
        command += c;
    }
    std::filesystem::remove_all(folder);
    state.counters["binding_ms"] = 1000 * binding / std::max<int64_t>(1, state.iterations());
    state.counters["lame_cli_ms"] = 1000 * command / std::max<int64_t>(1, state.iterations());
    state.counters["ratio"] = command > 0 ? binding / command : 0;
}
BENCHMARK(BM_OneMinuteBindingVersusLameCommandLine)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
