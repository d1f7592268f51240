// The file server's name is looked up through the system's real resolver, in a child
// process with network and mount namespaces of its own: only a loopback interface, a
// private /etc, and a name server on 127.0.0.1 that takes queries and never answers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>

#include "host/ftp/doubles/recording_progress_panel.h"
#include "host/ftp/ftp_client.h"
#include "host/ftp/tests/scripted_ftp_server.h"
#include "platform/eventloop/fake_event_loop.h"

namespace halvane {
namespace {

// What the child found; its exit code.
enum Answer : int {
    kPassed = 0,
    kKnownNameFailed,
    kSucceededWithoutAnswer,
    kNoLoopPasses,
    kWaitedForTheResolver,
    kResolverNeverAsked,
    // 77 sits apart from the check results, so the parent can tell a host without namespaces (a
    // skip) from a failed check. kSetupFailed then takes 78.
    kNoNamespaces = 77,
    kSetupFailed,
};

// Turns the child's exit code into the failure message. Codes without a case of their own fall to
// the default text.
const char* describe(int answer) {
    switch (answer) {
        case kKnownNameFailed: return "a name from the hosts file did not reach the server";
        case kSucceededWithoutAnswer: return "the call succeeded although the name server never answered";
        case kNoLoopPasses: return "the loop made no pass while the name was looked up";
        case kWaitedForTheResolver: return "the call waited for the resolver's own time-out, not ConnectTimeout";
        case kResolverNeverAsked: return "the silent name server got no query: the real resolver was not used";
        case kSetupFailed: return "the private /etc, loopback or name server could not be set up";
        default: return "the child ended abnormally";
    }
}

bool writeFile(const char* path, const char* text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

bool loopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// A UDP socket on 127.0.0.1:53 that never answers; -1 on failure.
int silentNameServer() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Nothing ever replies on this socket. It exists only so that the poll after the call can see
    // whether a query arrived.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    return fd;
}

int inPrivateNetwork() {
    // unshare affects only this child, so the parent's mounts and network stay untouched. A
    // failure is reported as kNoNamespaces, which makes the parent skip the test.
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return kNoNamespaces;
    // Nothing mounted here reaches the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/etc", "tmpfs", 0, "mode=0755") != 0 ||
        !writeFile("/etc/nsswitch.conf", "hosts: files dns\n") ||
        !writeFile("/etc/hosts", "127.0.0.1 localhost\n127.0.0.1 files.office.test\n") ||
        // The resolver's own wait: far longer than the client's ConnectTimeout.
        !writeFile("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n") || !loopbackUp())
        return kSetupFailed;
    const int dns = silentNameServer();
    if (dns < 0) return kSetupFailed;

    platform::FakeEventLoop loop;
    testing::RecordingProgressPanels panels;
    // The scripted server listens inside this namespace and holds one file "f", so a successful
    // delete proves the name led to it.
    testing::ScriptedFtpServer server;
    server.putFile("f", "x");
    FtpSettings settings;
    settings.port = std::to_string(server.port());
    // ConnectTimeout is 1 s against the resolver's 30 s wait. The 15 s limit checked after the
    // call sits between the two, so exceeding it means the call waited for the resolver.
    settings.connectTimeoutMs = 1000;
    settings.replyTimeoutMs = 5000;

    settings.host = "files.office.test";
    if (!TFtpClient(panels.createProgressPanel(), settings, loop).DeleteRemoteFile("f", "")) return kKnownNameFailed;

    int passes = 0;
    // The callback posts itself again, so every loop pass the client runs during the lookup adds
    // one to passes. It is captured by reference, so each repost posts the same function object.
    std::function<void()> count = [&] {
        ++passes;
        loop.post(count);
    };
    loop.post(count);
    // This name is not in /etc/hosts, so the lookup falls through to dns and reaches the silent
    // server.
    settings.host = "unknown.office.test";
    const auto start = std::chrono::steady_clock::now();
    const bool ok = TFtpClient(panels.createProgressPanel(), settings, loop).DeleteRemoteFile("f", "");
    const auto took = std::chrono::steady_clock::now() - start;
    // The query datagram stays queued on the unread socket, so polling after the call still finds
    // it.
    pollfd query{dns, POLLIN, 0};
    // The order of these checks decides which code is reported when several hold: success comes
    // first, then a missing query, no loop passes, and finally the elapsed time.
    if (ok) return kSucceededWithoutAnswer;
    if (::poll(&query, 1, 5000) != 1) return kResolverNeverAsked;
    if (passes == 0) return kNoLoopPasses;
    if (took > std::chrono::seconds(15)) return kWaitedForTheResolver;
    return kPassed;
}

TEST(HostLookupTest, ASilentNameServerHoldsTheCallOnlyForConnectTimeoutWhileTheLoopRuns) {
    // The child does the namespace work, so the test process keeps its own network and /etc. _exit
    // leaves the child without running gtest's teardown or atexit handlers.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(inPrivateNetwork());
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    // Reaching here means the child exited normally, so its exit code is one of the Answer values
    // or an unknown code.
    if (WEXITSTATUS(status) == kNoNamespaces)
        GTEST_SKIP() << "no private network and mount namespaces here (they need root)";
    EXPECT_EQ(WEXITSTATUS(status), kPassed) << describe(WEXITSTATUS(status));
}

}  // namespace
}  // namespace halvane
