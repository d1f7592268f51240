// Reliable memory transfer between two host processes using the shared library over
// loopback (both see one public address: the same-LAN path, window 5), timed from the
// PP_P2PUdpData call to the receiver's UDPDataArrivedEvent with the checksum compared,
// beside a plain TCP copy of the same size over loopback in the same run.
// Size: TARNLINK_BENCH_BYTES (default 4 MB for CI; 104857600 for the full figure).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "peerclient/testing/child_process.h"
#include "peerclient/testing/loopback.h"

namespace {

using tarnlink::test::ChildProcess;
using namespace std::chrono_literals;

size_t benchBytes() {
    const char* text = std::getenv("TARNLINK_BENCH_BYTES");
    return text && *text ? std::strtoull(text, nullptr, 10) : size_t{4} << 20;
}

std::string field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    size_t start = at + key.size();
    if (line[start] == '"') ++start;
    const size_t stop = line.find_first_of(",}\"", start);
    return line.substr(start, stop - start);
}

// Two logged-in hosts, alice connected to bob, for the whole run.
struct HostPair {
    tarnlink::test::LoopbackServer loop;
    std::unique_ptr<ChildProcess> alice;
    std::unique_ptr<ChildProcess> bob;
    std::string index;

    HostPair() {
        loop = tarnlink::test::startLoopbackServer("transfer-bench");
        if (!loop.server) throw std::runtime_error("no loopback server");
        const std::vector<std::string> env{"TARNLINK_LOCAL_ADDRESSES=127.0.0.1"};
        bob = std::make_unique<ChildProcess>(std::vector<std::string>{TARNLINK_PEER, TARNLINK_SO}, env);
        bob->writeLine("autoaccept 1");
        bob->writeLine("login " + loop.address + " bob");
        if (bob->waitForLine("\"event\":\"login\"", 10s).empty()) throw std::runtime_error("bob cannot log in");
        alice = std::make_unique<ChildProcess>(std::vector<std::string>{TARNLINK_PEER, TARNLINK_SO}, env);
        alice->writeLine("login " + loop.address + " alice");
        if (alice->waitForLine("\"event\":\"login\"", 10s).empty()) throw std::runtime_error("alice cannot log in");
        alice->writeLine("list 1");
        if (alice->waitForLine("\"listUser\"", 10s).empty()) throw std::runtime_error("no user list");
        alice->writeLine("connect bob");
        index = field(alice->waitForLine("\"call\":\"connect\""), "result");
        if (alice->waitForLine("\"udpConnected\"", 5s).find(",1,0]") == std::string::npos) {
            throw std::runtime_error("no connection");
        }
    }

    // Seconds from the call to the arrival, or a negative value on a checksum mismatch.
    double transfer(size_t bytes) {
        alice->writeLine("blob " + index + " " + std::to_string(bytes) + " 1");
        const std::string sent = alice->waitForLine("\"call\":\"blob\"", 10s);
        const std::string arrived = bob->waitForLine("\"udpDataArrived\"", 600s);
        if (sent.empty() || arrived.empty() || field(sent, "result") != "1") return -1;
        if (field(sent, "sum") != field(arrived, "sum")) return -1;
        return (std::stod(field(arrived, "ns")) - std::stod(field(sent, "ns"))) / 1e9;
    }

    ~HostPair() {
        alice->writeLine("quit");
        bob->writeLine("quit");
        alice->finish();
        bob->finish();
    }
};

double g_tcpRate = 0;  // bytes per second of the TCP copy in this run

double tcpCopy(size_t bytes) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<char> source(bytes, 'x');
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::send(fd, source.data() + done, std::min<size_t>(bytes - done, 65536), 0);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    });
    const int peer = ::accept(listener, nullptr, nullptr);
    std::vector<char> sink(65536);
    size_t got = 0;
    for (ssize_t n; (n = ::recv(peer, sink.data(), sink.size(), 0)) > 0;) got += static_cast<size_t>(n);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sender.join();
    ::close(peer);
    ::close(listener);
    return got == bytes ? seconds : -1;
}

void BM_TcpCopyLoopback(benchmark::State& state) {
    const size_t bytes = benchBytes();
    for (auto _ : state) {
        const double seconds = tcpCopy(bytes);
        if (seconds <= 0) state.SkipWithError("TCP copy incomplete");
        state.SetIterationTime(seconds);
        g_tcpRate = bytes / seconds;
    }
    state.counters["MB/s"] = g_tcpRate / 1e6;
}
BENCHMARK(BM_TcpCopyLoopback)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UdpDataLoopbackSameLan(benchmark::State& state) {
    static HostPair pair;
    const size_t bytes = benchBytes();
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const double seconds = pair.transfer(bytes);
        if (seconds <= 0) {
            state.SkipWithError("transfer failed or corrupted");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    if (runs == 0) return;
    const double rate = bytes * runs / total;
    state.counters["MB/s"] = rate / 1e6;
    if (g_tcpRate > 0) state.counters["vs_tcp"] = rate / g_tcpRate;
}
BENCHMARK(BM_UdpDataLoopbackSameLan)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
