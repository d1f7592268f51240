// The shared library as a host sees it: loaded with dlopen, every export resolved by name,
// callbacks registered through the PP_Reg exports.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "peerclient/core/p2p_client.h"
#include "peerclient/export/tarnlink.h"
#include "peerclient/sys/udp_transport.h"
#include "peerclient/testing/dat_builder.h"
#include "peerclient/testing/event_recorder.h"
#include "peerclient/testing/loopback.h"

namespace tarnlink::test {
namespace {

// These are the 33 registration exports; the null test below calls each of them through one shared
// signature.
const char* const kRegistrations[] = {
    "PP_RegDebugEvent", "PP_RegReLoginEvent", "PP_RegLoginEvent", "PP_RegListUserEvent",
    "PP_RegUserOnlineEvent", "PP_RegUserOfflineEvent", "PP_RegSelfOfflineEvent", "PP_RegSendTextEvent",
    "PP_RegRecvTextEvent", "PP_RegUDPConnectReqEvent", "PP_RegUDPCreatedEvent", "PP_RegUDPConnectedEvent",
    "PP_RegUDPAcceptEvent", "PP_RegUDPReadyEvent", "PP_RegUDPFileReqEvent", "PP_RegUDPFileAcceptEvent",
    "PP_RegUDPDataBeginEvent", "PP_RegUDPDataCompleteEvent", "PP_RegUDPProgressEvent",
    "PP_RegUDPDiscononectEvent", "PP_RegUDPCancelEvent", "PP_RegUDPDataArrivedEvent", "PP_RegFtpLoginedEvent",
    "PP_RegFtpListDirEvent", "PP_RegFtpChangeDirEvent", "PP_RegFtpMakeDirEvent", "PP_RegFtpRemoveDirEvent",
    "PP_RegFtpFileSizeEvent", "PP_RegFtpDeleteFileEvent", "PP_RegFtpPutFileEvent", "PP_RegFtpGetFileEvent",
    "PP_RegSQLQueryCommandEvent", "PP_RegSQLQueryResultEvent",
};

// These are the 35 operation exports; together with the registrations they make the 68 names whose
// count is checked below.
const char* const kOperations[] = {
    "PP_DLLVersion", "PP_Login", "PP_Logout", "PP_GetUserList", "PP_P2PSendText", "PP_P2PSendCmd",
    "PP_P2PSendData", "PP_P2PUdpConnect", "PP_P2PUdpCancel", "PP_P2PUdpAccept", "PP_P2PUdpDisconnect",
    "PP_P2PUdpFile", "PP_P2PUdpFileAccept", "PP_P2PUdpData", "PP_P2PUdpRate", "PP_P2PFtpRegService",
    "PP_P2PFtpLogin", "PP_P2PFtpListDir", "PP_P2PFtpChangeDir", "PP_P2PFtpMakeDir", "PP_P2PFtpRemoveDir",
    "PP_P2PFtpGetFileSize", "PP_P2PFtpDeleteFile", "PP_P2PFtpPutFile", "PP_P2PFtpGetFile", "PP_P2PSQLQuery",
    "PP_P2PSQLResult", "PP_P2PDwipToStr", "PP_P2PStrToDwip", "PP_P2PLocalityFromIP_STR",
    "PP_P2PLocalityFromIP_DWORD", "PP_P2PMaxUdpCount", "PP_P2PGetHoleFlag", "PP_P2PSetHoleFlag",
    "PP_P2PReverseHoleFlag",
};

// Login results seen by the two registered callbacks.
std::mutex g_mutex;
std::condition_variable g_cv;
// The first item says which callback ran (1 for firstLogin, 2 for secondLogin), and the second is
// the result the library passed to it.
std::vector<std::pair<int, int32_t>> g_logins;

// This runs on a library thread, so the push happens under the mutex and the notify wakes
// waitLogins.
void PP_CALL firstLogin(int32_t r) {
    std::lock_guard lock(g_mutex);
    g_logins.push_back({1, r});
    g_cv.notify_all();
}
void PP_CALL secondLogin(int32_t r) {
    std::lock_guard lock(g_mutex);
    g_logins.push_back({2, r});
    g_cv.notify_all();
}
// Waits up to 3 seconds for at least n results in total, counted since SetUp cleared the list; it
// returns false on timeout, which the tests turn into a failed assertion.
bool waitLogins(size_t n) {
    std::unique_lock lock(g_mutex);
    return g_cv.wait_for(lock, std::chrono::seconds(3), [&] { return g_logins.size() >= n; });
}

class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable is set, overwriting any earlier value, before each load and before any
        // login in the test.
        setenv("TARNLINK_LOCAL_ADDRESSES", "127.0.0.1", 1);
        {
            // Each test starts without the login results of the one before.
            std::lock_guard lock(g_mutex);
            g_logins.clear();
        }
        // RTLD_NOW makes unresolved symbols fail here rather than at the first call; RTLD_LOCAL
        // keeps the exports out of the global namespace, so only dlsym on this handle reaches
        // them.
        handle = dlopen(TARNLINK_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override {
        // Tests that close the library themselves or hand it on set handle to null first, so it is
        // never closed twice.
        if (handle) dlclose(handle);
    }
    // Casts the dlsym result to the given function type; a missing name yields null, which
    // EveryExportResolvesByItsName catches. from selects another handle for tests that have taken
    // the fixture's handle away.
    template <typename Fn>
    Fn fn(const char* name, void* from = nullptr) {
        return reinterpret_cast<Fn>(dlsym(from ? from : handle, name));
    }
    void* handle = nullptr;
};

TEST_F(SharedLibrary, EveryExportResolvesByItsName) {
    for (const char* name : kRegistrations) EXPECT_NE(dlsym(handle, name), nullptr) << name;
    for (const char* name : kOperations) EXPECT_NE(dlsym(handle, name), nullptr) << name;
    EXPECT_EQ(std::size(kRegistrations) + std::size(kOperations), 68u);
}

TEST_F(SharedLibrary, ConstantsFlagsAndArgumentChecksBeforeLogin) {
    EXPECT_EQ(fn<decltype(&PP_DLLVersion)>("PP_DLLVersion")(), 257);
    EXPECT_EQ(fn<decltype(&PP_P2PMaxUdpCount)>("PP_P2PMaxUdpCount")(), 99);
    auto get = fn<decltype(&PP_P2PGetHoleFlag)>("PP_P2PGetHoleFlag");
    // The hole flag reads 0 on a fresh load; set returns the new value, and reverse returns 1
    // while flipping the flag from 1 back to 0.
    EXPECT_EQ(get(), 0);
    EXPECT_EQ(fn<decltype(&PP_P2PSetHoleFlag)>("PP_P2PSetHoleFlag")(1), 1);
    EXPECT_EQ(get(), 1);
    EXPECT_EQ(fn<decltype(&PP_P2PReverseHoleFlag)>("PP_P2PReverseHoleFlag")(), 1);
    EXPECT_EQ(get(), 0);
    auto login = fn<decltype(&PP_Login)>("PP_Login");
    // A null server address or a null user name is refused with 0 before any network use.
    EXPECT_EQ(login(nullptr, "", "", "alice"), 0);
    EXPECT_EQ(login("127.0.0.1", "", "", nullptr), 0);
    // Before login, the user list is refused with 0, but UdpConnect reports failure as -1, so the
    // two calls use different failure values.
    EXPECT_EQ(fn<decltype(&PP_GetUserList)>("PP_GetUserList")(0), 0);
    EXPECT_EQ(fn<decltype(&PP_P2PUdpConnect)>("PP_P2PUdpConnect")("bob"), -1);
    // A third argument with its top bit set is refused with 0.
    EXPECT_EQ(fn<decltype(&PP_P2PUdpData)>("PP_P2PUdpData")(0, "x", 0x80000000u, 1), 0);

    auto toStr = fn<decltype(&PP_P2PDwipToStr)>("PP_P2PDwipToStr");
    const char* first = toStr(ipv4(1, 2, 3, 4));
    const char* second = toStr(ipv4(192, 168, 1, 10));
    // Both calls return the same pointer, so a caller must copy the text before the next
    // conversion.
    EXPECT_EQ(first, second) << "one buffer, overwritten by each call";
    EXPECT_STREQ(second, "192.168.1.10");
    // A three-part address does not convert and yields 0xFFFFFFFF.
    EXPECT_EQ(fn<decltype(&PP_P2PStrToDwip)>("PP_P2PStrToDwip")("192.168.1"), 0xFFFFFFFFu);
}

TEST_F(SharedLibrary, RegistrationRefusesNullAndReplacesCallbacks) {
    using AnyRegistration = PP_BOOL (*)(void (*)());
    for (const char* name : kRegistrations) {
        EXPECT_EQ(fn<AnyRegistration>(name)(nullptr), 0) << name;
    }
    auto reg = fn<decltype(&PP_RegLoginEvent)>("PP_RegLoginEvent");
    // A null registration made after a valid one returns 0, and the first login still reaches
    // firstLogin, so the refusal leaves the earlier callback in place.
    ASSERT_EQ(reg(firstLogin), 1);
    ASSERT_EQ(reg(nullptr), 0);
    LoopbackServer loop = startLoopbackServer("RegistrationRefusesNull");
    ASSERT_TRUE(loop.server);
    auto login = fn<decltype(&PP_Login)>("PP_Login");
    auto logout = fn<decltype(&PP_Logout)>("PP_Logout");
    // Login returns 1 when the request is accepted; the result 0 arrives later on a library thread
    // through the callback.
    ASSERT_EQ(login(loop.address.c_str(), "", "", "alice"), 1);
    ASSERT_TRUE(waitLogins(1));
    EXPECT_EQ(g_logins[0], std::make_pair(1, 0));
    EXPECT_EQ(logout(), 1);
    // After the new registration, the second login is reported by secondLogin as item 1 of the
    // list.
    ASSERT_EQ(reg(secondLogin), 1);
    ASSERT_EQ(login(loop.address.c_str(), "", "", "alice"), 1);
    ASSERT_TRUE(waitLogins(2));
    EXPECT_EQ(g_logins[1], std::make_pair(2, 0));
    logout();
}

// Bob logs in through the library with no text callback registered, while alice is an in-process
// client with real UDP and threads; her send must still be acknowledged.
TEST_F(SharedLibrary, TextWithoutReceiverCallbackIsStillAcknowledged) {
    LoopbackServer loop = startLoopbackServer("TextWithoutReceiverCallback");
    ASSERT_TRUE(loop.server);
    ASSERT_EQ(fn<decltype(&PP_Login)>("PP_Login")(loop.address.c_str(), "", "", "bob"), 1);

    SteadyClock clock;
    UdpTransport transport;
    // Alice's only local address is loopback.
    FixedAddresses addresses{{ipv4(127, 0, 0, 1)}};
    EventRecorder events;
    P2PClient alice(ClientEnvironment{&clock, &transport, &addresses, &events, ThreadMode::kThreads});
    ASSERT_TRUE(alice.login(loop.address.c_str(), "", "", "alice"));
    ASSERT_TRUE(events.waitFor("login", 1));
    // The text is sent only after alice's login and user list events have both arrived.
    ASSERT_TRUE(alice.getUserList(true));
    ASSERT_TRUE(events.waitFor("listUser", 1));
    // 13 is the length of "anyone there?".
    ASSERT_TRUE(alice.sendText("bob", "anyone there?", 13));
    ASSERT_TRUE(events.waitFor("sendText", 1));
    // The first value of alice's sendText event is 0 when bob's side acknowledged the text.
    EXPECT_EQ(events.events("sendText")[0].values[0], 0);
    alice.logout();
    fn<decltype(&PP_Logout)>("PP_Logout")();
}

// The data file is looked up in the current folder on each call: before it exists the lookup
// returns an empty string, and after it is written the same export returns the fixture's value
// without a reload.
TEST_F(SharedLibrary, LocalityReadsTheDataFileOfTheCurrentFolder) {
    // The process id in the folder name keeps concurrently running test processes apart.
    const auto dir = std::filesystem::temp_directory_path() / ("tarnlink-cwd-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto locality = fn<decltype(&PP_P2PLocalityFromIP_STR)>("PP_P2PLocalityFromIP_STR");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_STREQ(locality("1.2.3.4"), "") << "no data file yet";
    DatBuilder::write((dir / "TARNLINK.DAT").string(), localityFixture());
    EXPECT_STREQ(locality("1.2.3.4"), "C0A0");
    auto toStr = fn<decltype(&PP_P2PDwipToStr)>("PP_P2PDwipToStr");
    const char* dottedText = toStr(ipv4(9, 9, 9, 9));
    EXPECT_STREQ(fn<decltype(&PP_P2PLocalityFromIP_DWORD)>("PP_P2PLocalityFromIP_DWORD")(ipv4(44, 1, 2, 3)),
                 "FortyFour");
    EXPECT_STREQ(dottedText, "44.1.2.3") << "the address lookup writes the dotted-address buffer";
    std::filesystem::remove_all(dir);
}

// Counts this process's threads as the entries of /proc/self/task.
size_t threadCount() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator{}));
}

// A logged-in library runs extra threads, and dlclose must end them all before it returns and send
// the logout datagram.
TEST_F(SharedLibrary, UnloadingWhileLoggedInJoinsTheThreads) {
    LoopbackServer loop = startLoopbackServer("UnloadingWhileLoggedIn");
    ASSERT_TRUE(loop.server);
    const size_t before = threadCount();
    ASSERT_EQ(fn<decltype(&PP_RegLoginEvent)>("PP_RegLoginEvent")(firstLogin), 1);
    ASSERT_EQ(fn<decltype(&PP_Login)>("PP_Login")(loop.address.c_str(), "", "", "alice"), 1);
    ASSERT_TRUE(waitLogins(1));
    ASSERT_GT(threadCount(), before);
    ASSERT_EQ(dlclose(handle), 0);
    handle = nullptr;
    EXPECT_EQ(threadCount(), before) << "no callback held a thread: all ended within the unload";
    EXPECT_TRUE(loop.server->waitForReceived(9, 1, 3000)) << "unloading logs out";
    // If any thread were still running library code after the unmap, the process would crash
    // during this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a stray thread would crash here
}

// A host whose callback waits for its UI thread while that thread unloads the library.
std::atomic<bool> g_hostReleased{false};
// The test sets g_hostReleased to let the blocked callback return; g_blockedCalls counts its
// entries; g_debugAfterUnload counts debug callbacks made after g_unloaded is set.
std::atomic<int> g_blockedCalls{0};
std::atomic<bool> g_blockedReturned{false};
std::atomic<int> g_debugAfterUnload{0};
std::atomic<bool> g_unloaded{false};

// Holds the library thread for up to 10000 one-millisecond sleeps, about 10 seconds, unless the
// host releases it first.
void PP_CALL loginWaitingForTheHost(int32_t) {
    ++g_blockedCalls;
    for (int i = 0; i < 10000 && !g_hostReleased; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_blockedReturned = true;
}
void PP_CALL debugOfTheUnloadedLibrary(const char*) {
    if (g_unloaded) ++g_debugAfterUnload;
}

// The callback holds a library thread while the test thread unloads the library. dlclose must
// return without waiting for it, the library is then loaded and used again, and only at the end is
// the callback released.
TEST_F(SharedLibrary, UnloadingReturnsWhileACallbackWaitsForTheUnloadingThread) {
    LoopbackServer loop = startLoopbackServer("UnloadingWhileACallbackBlocks");
    ASSERT_TRUE(loop.server);
    const size_t before = threadCount();
    ASSERT_EQ(fn<decltype(&PP_RegLoginEvent)>("PP_RegLoginEvent")(loginWaitingForTheHost), 1);
    ASSERT_EQ(fn<decltype(&PP_RegDebugEvent)>("PP_RegDebugEvent")(debugOfTheUnloadedLibrary), 1);
    ASSERT_EQ(fn<decltype(&PP_Login)>("PP_Login")(loop.address.c_str(), "", "", "alice"), 1);
    // Waits up to about 3 seconds for the login callback to be entered and blocked.
    for (int i = 0; i < 3000 && g_blockedCalls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(g_blockedCalls, 1);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(dlclose(handle), 0);
    handle = nullptr;
    // The flag is set only after dlclose returns, so debug calls made during the unload are not
    // counted.
    g_unloaded = true;
    // 2 seconds is far below the callback's 10-second hold, so a dlclose that waited for the
    // callback would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(g_blockedReturned) << "the unload did not wait for the callback";
    EXPECT_TRUE(loop.server->waitForReceived(9, 1, 3000)) << "unloading logs out";

    // Loaded again while the old library object still waits for its callback.
    handle = dlopen(TARNLINK_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // The new load registers firstLogin, so the single count checked below shows the blocked
    // callback was not called again.
    ASSERT_EQ(fn<decltype(&PP_RegLoginEvent)>("PP_RegLoginEvent")(firstLogin), 1);
    ASSERT_EQ(fn<decltype(&PP_Login)>("PP_Login")(loop.address.c_str(), "", "", "alice"), 1);
    ASSERT_TRUE(waitLogins(1));
    EXPECT_EQ(g_logins[0], std::make_pair(1, 0));
    EXPECT_EQ(fn<decltype(&PP_Logout)>("PP_Logout")(), 1);
    // The count of 2 covers both logouts: the one sent by the unload and the explicit one.
    EXPECT_TRUE(loop.server->waitForReceived(9, 2, 3000));

    g_hostReleased = true;
    for (int i = 0; i < 3000 && !g_blockedReturned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(g_blockedReturned);
    // The held thread returned into the library's code; the old object then goes with it.
    for (int i = 0; i < 3000 && threadCount() > before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(threadCount(), before) << "the held thread and the one waiting for it ended";
    // Gives a late debug callback or a stray thread time to show up before the final checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_blockedCalls, 1);
    EXPECT_EQ(g_debugAfterUnload, 0) << "nothing reaches the host from an unloaded library";
}

// A host that unloads the library from inside a callback, on the library's own thread.
void* g_selfUnloadHandle = nullptr;
std::atomic<int> g_selfUnloadResult{-1};

// The dlclose runs on the library's own thread, inside the login callback.
void PP_CALL loginThatUnloads(int32_t) { g_selfUnloadResult = dlclose(g_selfUnloadHandle); }

TEST_F(SharedLibrary, UnloadingFromInsideACallback) {
    LoopbackServer loop = startLoopbackServer("UnloadingFromInsideACallback");
    ASSERT_TRUE(loop.server);
    const size_t before = threadCount();
    // The handle moves out of the fixture so TearDown does not close it a second time; later
    // lookups pass it explicitly.
    g_selfUnloadHandle = handle;
    handle = nullptr;
    ASSERT_EQ(fn<decltype(&PP_RegLoginEvent)>("PP_RegLoginEvent", g_selfUnloadHandle)(loginThatUnloads), 1);
    ASSERT_EQ(fn<decltype(&PP_Login)>("PP_Login", g_selfUnloadHandle)(loop.address.c_str(), "", "", "alice"), 1);
    for (int i = 0; i < 3000 && g_selfUnloadResult == -1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A result of 0 means dlclose succeeded from inside the callback instead of failing or
    // hanging.
    EXPECT_EQ(g_selfUnloadResult, 0);
    EXPECT_TRUE(loop.server->waitForReceived(9, 1, 3000)) << "unloading logs out";
    for (int i = 0; i < 3000 && threadCount() > before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(threadCount(), before) << "the unloading thread itself ended too";
}

}  // namespace
}  // namespace tarnlink::test
