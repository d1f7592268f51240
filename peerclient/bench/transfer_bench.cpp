// Reliable memory transfer between two host processes using the shared library, timed from
// the PP_P2PUdpData call to the receiver's UDPDataArrivedEvent with the checksum compared,
// beside a plain TCP copy of the same size over loopback in the same run: over loopback
// (the same-LAN path) and, as root, between two Linux NATs in network namespaces.
// Size: TARNLINK_BENCH_BYTES (default 4 MB for CI; 104857600 for the full figure).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "peerclient/bench/delayed_transport.h"
#include "peerclient/conn/connection_manager.h"
#include "peerclient/testing/child_process.h"
#include "peerclient/testing/event_recorder.h"
#include "peerclient/testing/loopback.h"
#include "peerclient/testing/netlab.h"

namespace {

using tarnlink::test::ChildProcess;
using namespace std::chrono_literals;

// Read as a decimal count; unset or empty gives 4 << 20, which is 4194304 bytes, and text that is
// not a number gives 0.
size_t benchBytes() {
    const char* text = std::getenv("TARNLINK_BENCH_BYTES");
    return text && *text ? std::strtoull(text, nullptr, 10) : size_t{4} << 20;
}

// Finds "name": in a line of the hosts' output and returns the text up to the next comma, brace or
// quote, skipping an opening quote; for {"call":"connect","result":3} and name result it gives 3,
// and a missing key gives an empty string.
std::string field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    size_t start = at + key.size();
    if (line[start] == '"') ++start;
    const size_t stop = line.find_first_of(",}\"", start);
    return line.substr(start, stop - start);
}

// Two logged-in hosts, alice connected to bob.
struct HostPair {
    std::unique_ptr<ChildProcess> alice;
    std::unique_ptr<ChildProcess> bob;
    std::string index;

    // Bob accepts automatically and logs in before alice, so he is on the server when alice asks
    // for the user list and connects; each step throws if its line does not come within the
    // timeout.
    HostPair(const std::string& server, std::unique_ptr<ChildProcess> a, std::unique_ptr<ChildProcess> b)
        : alice(std::move(a)), bob(std::move(b)) {
        bob->writeLine("autoaccept 1");
        bob->writeLine("login " + server + " bob");
        if (bob->waitForLine("\"event\":\"login\"", 10s).empty()) throw std::runtime_error("bob cannot log in");
        alice->writeLine("login " + server + " alice");
        if (alice->waitForLine("\"event\":\"login\"", 10s).empty()) throw std::runtime_error("alice cannot log in");
        alice->writeLine("list 1");
        if (alice->waitForLine("\"listUser\"", 10s).empty()) throw std::runtime_error("no user list");
        alice->writeLine("connect bob");
        index = field(alice->waitForLine("\"call\":\"connect\""), "result");
        // The connection counts only when the udpConnected line contains ",1,0]".
        if (alice->waitForLine("\"udpConnected\"", 10s).find(",1,0]") == std::string::npos) {
            throw std::runtime_error("no connection");
        }
    }

    // Seconds from the call to the arrival, or a negative value on a checksum mismatch.
    double transfer(size_t bytes) {
        // Each host stamps its own line with ns; both processes run on one machine, so the
        // difference of the two stamps is the transfer time, for example 2500000000 ns gives 2.5
        // s.
        alice->writeLine("blob " + index + " " + std::to_string(bytes) + " 1");
        const std::string sent = alice->waitForLine("\"call\":\"blob\"", 10s);
        const std::string arrived = bob->waitForLine("\"udpDataArrived\"", 600s);
        // A missing line, a result other than 1 or differing sums all give -1, which runTransfers
        // treats as a failure.
        if (sent.empty() || arrived.empty() || field(sent, "result") != "1") return -1;
        if (field(sent, "sum") != field(arrived, "sum")) return -1;
        return (std::stod(field(arrived, "ns")) - std::stod(field(sent, "ns"))) / 1e9;
    }

    // Both hosts are told to quit before either is waited for.
    ~HostPair() {
        alice->writeLine("quit");
        bob->writeLine("quit");
        alice->finish();
        bob->finish();
    }
};

double g_tcpRate = 0;  // bytes per second of the TCP copy in this run

double tcpCopy(size_t bytes) {
    // Binding port 0 lets the system choose a free port, which getsockname then writes back into
    // addr for the sender.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // Filled before the clock starts so filling the buffer is not timed.
    std::vector<char> source(bytes, 'x');
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        size_t done = 0;
        while (done < bytes) {
            // Sends at most 65536 bytes per call and stops at the first error.
            const ssize_t n = ::send(fd, source.data() + done, std::min<size_t>(bytes - done, 65536), 0);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    });
    const int peer = ::accept(listener, nullptr, nullptr);
    std::vector<char> sink(65536);
    size_t got = 0;
    // Counts bytes until the sender closes; the elapsed time is taken at that close.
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
        // A short copy returns -1; the run is marked as an error while the loop continues.
        if (seconds <= 0) state.SkipWithError("TCP copy incomplete");
        state.SetIterationTime(seconds);
        g_tcpRate = bytes / seconds;
    }
    state.counters["MB/s"] = g_tcpRate / 1e6;
}
BENCHMARK(BM_TcpCopyLoopback)->UseManualTime()->Unit(benchmark::kMillisecond);

// Stops at the first failed or corrupted transfer; the rate is every byte moved over the summed
// times, for example 4194304 bytes three times in 1.5 s gives about 8.39 MB/s.
void runTransfers(benchmark::State& state, HostPair& pair, size_t bytes = benchBytes()) {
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
    // Without a successful run there is nothing to divide, so no counters are set.
    if (runs == 0) return;
    const double rate = bytes * runs / total;
    state.counters["MB/s"] = rate / 1e6;
    // vs_tcp appears only when the TCP copy has already run in this process and left a rate.
    if (g_tcpRate > 0) state.counters["vs_tcp"] = rate / g_tcpRate;
}

std::unique_ptr<ChildProcess> loopbackHost() {
    // The peer program is given the shared library and a single local address on loopback.
    return std::make_unique<ChildProcess>(std::vector<std::string>{TARNLINK_PEER, TARNLINK_SO},
                                          std::vector<std::string>{"TARNLINK_LOCAL_ADDRESSES=127.0.0.1"});
}

// Both hosts see one public address: window 5 and immediate acknowledgements.
void BM_UdpDataLoopbackSameLan(benchmark::State& state) {
    // Static, so the server and the logged-in, connected pair are built on the first call and
    // reused by later runs; login and connect are never timed.
    static tarnlink::test::LoopbackServer loop = tarnlink::test::startLoopbackServer("transfer-bench");
    static HostPair pair(loop.address, loopbackHost(), loopbackHost());
    runTransfers(state, pair);
}
BENCHMARK(BM_UdpDataLoopbackSameLan)->UseManualTime()->Unit(benchmark::kMillisecond);

// Behind two Linux NATs in namespaces: window 29 and delayed acknowledgements. The argument
// is the connection sockets' buffer size.
void BM_UdpDataTwoNats(benchmark::State& state) {
    // Namespaces need root, so without them the benchmark is skipped.
    if (!tarnlink::test::NetLab::available()) {
        state.SkipWithError("network namespaces cannot be made here");
        return;
    }
    tarnlink::test::NetLab lab(TARNLINK_NETLAB, "cone");
    auto server = lab.server(TARNLINK_SERVER);
    if (!server) {
        state.SkipWithError("no server in the lab");
        return;
    }
    const std::vector<std::string> host{TARNLINK_PEER, TARNLINK_SO};
    // The benchmark argument, 262144 or 32768 bytes, sets both hosts' socket buffers.
    const std::vector<std::string> buffers{"TARNLINK_SOCKET_BUFFER=" + std::to_string(state.range(0))};
    HostPair pair("203.0.113.1", lab.peer("ha", "198.18.1.2", host, buffers), lab.peer("hb", "198.18.2.2", host, buffers));
    runTransfers(state, pair);
}
BENCHMARK(BM_UdpDataTwoNats)->Arg(256 * 1024)->Arg(32 * 1024)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same path with 1 % of the datagrams lost each way (at most 20 MB: recovery waits for
// the time-out, so this path is slow by design).
void BM_UdpDataTwoNatsOnePercentLoss(benchmark::State& state) {
    if (!tarnlink::test::NetLab::available()) {
        state.SkipWithError("network namespaces cannot be made here");
        return;
    }
    tarnlink::test::NetLab lab(TARNLINK_NETLAB, "cone", 10);
    auto server = lab.server(TARNLINK_SERVER);
    if (!server) {
        state.SkipWithError("no server in the lab");
        return;
    }
    const std::vector<std::string> host{TARNLINK_PEER, TARNLINK_SO};
    HostPair pair("203.0.113.1", lab.peer("ha", "198.18.1.2", host), lab.peer("hb", "198.18.2.2", host));
    // Capped at 20 << 20, which is 20971520 bytes.
    runTransfers(state, pair, std::min<size_t>(benchBytes(), size_t{20} << 20));
}
BENCHMARK(BM_UdpDataTwoNatsOnePercentLoss)->UseManualTime()->Unit(benchmark::kMillisecond);

// Two clients in this process on different loopback addresses (so not the same-LAN path:
// window 29, delayed acknowledgements) with every datagram held for half the argument's
// round trip in milliseconds. The protocol's bound is 29 x 1005 bytes per round trip.
void BM_UdpDataRoundTrip(benchmark::State& state) {
    using tarnlink::test::EventRecorder;
    // Half the argument's round trip in microseconds: argument 20 gives 10000 µs each way, 20 ms
    // round trip.
    const auto oneWay = std::chrono::microseconds(state.range(0) * 500);
    tarnlink::test::LoopbackServer loop = tarnlink::test::startLoopbackServer("round-trip-bench");
    tarnlink::SteadyClock clock;
    // Each client gets its own loopback address, so the server sees two different public
    // addresses.
    tarnlink::bench::DelayedTransport netA(tarnlink::ipv4(127, 0, 0, 1), oneWay);
    tarnlink::bench::DelayedTransport netB(tarnlink::ipv4(127, 0, 0, 2), oneWay);
    tarnlink::FixedAddresses addrA{{tarnlink::ipv4(127, 0, 0, 1)}};
    tarnlink::FixedAddresses addrB{{tarnlink::ipv4(127, 0, 0, 2)}};
    EventRecorder eventsA, eventsB;
    eventsB.setDecides(false, true);
    tarnlink::ClientEnvironment envA{&clock, &netA, &addrA, &eventsA};
    tarnlink::ClientEnvironment envB{&clock, &netB, &addrB, &eventsB};
    tarnlink::P2PClient a(envA), b(envB);
    tarnlink::ConnectionManager connA(a, envA), connB(b, envB);
    // Bob logs in first, so he is listed when alice asks for the users.
    b.login(loop.address.c_str(), "", "", "bob");
    a.login(loop.address.c_str(), "", "", "alice");
    if (!eventsA.waitFor("login", 1, 5s) || !eventsB.waitFor("login", 1, 5s) || !a.getUserList(true) ||
        !eventsA.waitFor("listUser", 1, 5s)) {
        state.SkipWithError("no login");
        return;
    }
    const int32_t index = connA.udpConnect("bob");
    if (!eventsA.waitFor("udpReady", 1, 10s)) {
        state.SkipWithError("no connection");
        return;
    }
    // Capped at 8 << 20, which is 8388608 bytes per transfer.
    const size_t bytes = std::min<size_t>(benchBytes(), size_t{8} << 20);
    const std::vector<uint8_t> data(bytes, 0x5a);
    int arrived = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        connA.udpData(index, data.data(), static_cast<int64_t>(bytes), true);
        // Waits until the count of arrivals reaches this run's number, so each run waits for its
        // own transfer.
        if (!eventsB.waitFor("udpDataArrived", ++arrived, 300s)) {
            state.SkipWithError("transfer did not arrive");
            break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        // The payload of the latest arrival must be the full length.
        if (eventsB.events("udpDataArrived").back().text.size() != bytes) state.SkipWithError("wrong length");
    }
    a.logout();
    b.logout();
    if (arrived == 0 || total <= 0) return;
    const double rate = bytes * arrived / total;
    state.counters["MB/s"] = rate / 1e6;
    // The bound is 29 × 1005 bytes per round trip; at argument 20 that is 29145 bytes per 0.02 s,
    // 1457250 bytes per second. Argument 0 has no round trip, so this counter is left out there.
    if (state.range(0) > 0) state.counters["of_bound"] = rate / (29.0 * 1005 / (state.range(0) / 1000.0));
}
BENCHMARK(BM_UdpDataRoundTrip)->Arg(0)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
