// One minute of 8 kHz stereo through our binding against the `lame` command line on
// the same PCM, both writing an MP3 file with the same settings (the files must match
// byte for byte), timed in the same run. The command's process start, measured apart as
// a run on empty input, is taken off its time. Counter "ratio" = binding time / command
// time without its start.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The call-recording settings; seconds taken, or -1 when the encoder failed.
double EncodeWithBinding(const std::vector<uint8_t>& pcm, const std::string& out) {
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
    FileStream file = FileStream::create(out);
    if (encoder.EncodeInit() != 0) return -1;
    // The recorder hands the encoder one-second buffers.
    for (size_t at = 0; at < pcm.size(); at += 32000)
        if (encoder.EncodeBufferToStream(pcm.data() + at, std::min<size_t>(32000, pcm.size() - at), file) != 0)
            return -1;
    if (encoder.EncodeCloseToStream(file) != 0 || !file.close()) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same settings on the command line: CRC (-p), not marked original (-o), no tag (-t).
double EncodeWithCommandLine(const std::string& in, const std::string& out) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // It warns about its raw-input reader on stderr at every run.
        if (FILE* null = std::fopen("/dev/null", "w")) ::dup2(fileno(null), 2);
        ::execl("/usr/bin/lame", "lame", "--quiet", "-r", "-s", "8", "--bitwidth", "16", "--signed",
                "--little-endian", "-m", "s", "-b", "32", "--cbr", "-q", "9", "-p", "-o", "-t", "--resample", "8",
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
    const std::string empty = (folder / "empty.pcm").string();
    const std::string bindingOut = (folder / "binding.mp3").string();
    const std::string commandOut = (folder / "command.mp3").string();
    const std::string emptyOut = (folder / "empty.mp3").string();
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), pcm.size());
    std::ofstream(empty, std::ios::binary).flush();

    double binding = 0, command = 0, commandStart = 0;
    for (auto _ : state) {
        const double b = EncodeWithBinding(pcm, bindingOut);
        const double c = EncodeWithCommandLine(in, commandOut);
        const double s = EncodeWithCommandLine(empty, emptyOut);
        if (b < 0 || c < 0 || s < 0) {
            state.SkipWithError("an encoder failed");
            break;
        }
        binding += b;
        command += c;
        commandStart += s;
    }
    const bool same = FileBytes(bindingOut) == FileBytes(commandOut);
    std::filesystem::remove_all(folder);
    if (!same) state.SkipWithError("the binding and the command line wrote different files");
    const double runs = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["binding_ms"] = 1000 * binding / runs;
    state.counters["lame_cli_ms"] = 1000 * command / runs;
    state.counters["lame_start_ms"] = 1000 * commandStart / runs;
    state.counters["ratio"] = command > commandStart ? binding / (command - commandStart) : 0;
}
BENCHMARK(BM_OneMinuteBindingVersusLameCommandLine)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
