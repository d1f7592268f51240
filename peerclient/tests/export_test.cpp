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
std::vector<std::pair<int, int32_t>> g_logins;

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
bool waitLogins(size_t n) {
    std::unique_lock lock(g_mutex);
    return g_cv.wait_for(lock, std::chrono::seconds(3), [&] { return g_logins.size() >= n; });
}

class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TARNLINK_LOCAL_ADDRESSES", "127.0.0.1", 1);
        {
            // Each test starts without the login results of the one before.
            std::lock_guard lock(g_mutex);
            g_logins.clear();
        }
        handle = dlopen(TARNLINK_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle) dlclose(handle);
    }
    template <typename Fn>
    Fn fn(const char* name) {
        return reinterpret_cast<Fn>(dlsym(handle, name));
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
    EXPECT_EQ(get(), 0);
    EXPECT_EQ(fn<decltype(&PP_P2PSetHoleFlag)>("PP_P2PSetHoleFlag")(1), 1);
    EXPECT_EQ(get(), 1);
    EXPECT_EQ(fn<decltype(&PP_P2PReverseHoleFlag)>("PP_P2PReverseHoleFlag")(), 1);
    EXPECT_EQ(get(), 0);
    auto login = fn<decltype(&PP_Login)>("PP_Login");
    EXPECT_EQ(login(nullptr, "", "", "alice"), 0);
    EXPECT_EQ(login("127.0.0.1", "", "", nullptr), 0);
    EXPECT_EQ(fn<decltype(&PP_GetUserList)>("PP_GetUserList")(0), 0);
    EXPECT_EQ(fn<decltype(&PP_P2PUdpConnect)>("PP_P2PUdpConnect")("bob"), -1);
    EXPECT_EQ(fn<decltype(&PP_P2PUdpData)>("PP_P2PUdpData")(0, "x", 0x80000000u, 1), 0);

    auto toStr = fn<decltype(&PP_P2PDwipToStr)>("PP_P2PDwipToStr");
    const char* first = toStr(ipv4(1, 2, 3, 4));
    const char* second = toStr(ipv4(192, 168, 1, 10));
    EXPECT_EQ(first, second) << "one buffer, overwritten by each call";
    EXPECT_STREQ(second, "192.168.1.10");
    EXPECT_EQ(fn<decltype(&PP_P2PStrToDwip)>("PP_P2PStrToDwip")("192.168.1"), 0xFFFFFFFFu);
}

TEST_F(SharedLibrary, RegistrationRefusesNullAndReplacesCallbacks) {
    using AnyRegistration = PP_BOOL (*)(void (*)());
    for (const char* name : kRegistrations) {
        EXPECT_EQ(fn<AnyRegistration>(name)(nullptr), 0) << name;
    }
    auto reg = fn<decltype(&PP_RegLoginEvent)>("PP_RegLoginEvent");
    ASSERT_EQ(reg(firstLogin), 1);
    ASSERT_EQ(reg(nullptr), 0);
    LoopbackServer loop = startLoopbackServer("RegistrationRefusesNull");
    ASSERT_TRUE(loop.server);
    auto login = fn<decltype(&PP_Login)>("PP_Login");
    auto logout = fn<decltype(&PP_Logout)>("PP_Logout");
    ASSERT_EQ(login(loop.address.c_str(), "", "", "alice"), 1);
    ASSERT_TRUE(waitLogins(1));
    EXPECT_EQ(g_logins[0], std::make_pair(1, 0));
    EXPECT_EQ(logout(), 1);
    ASSERT_EQ(reg(secondLogin), 1);
    ASSERT_EQ(login(loop.address.c_str(), "", "", "alice"), 1);
    ASSERT_TRUE(waitLogins(2));
    EXPECT_EQ(g_logins[1], std::make_pair(2, 0));
    logout();
}

TEST_F(SharedLibrary, TextWithoutReceiverCallbackIsStillAcknowledged) {
    LoopbackServer loop = startLoopbackServer("TextWithoutReceiverCallback");
    ASSERT_TRUE(loop.server);
    ASSERT_EQ(fn<decltype(&PP_Login)>("PP_Login")(loop.address.c_str(), "", "", "bob"), 1);

    SteadyClock clock;
    UdpTransport transport;
    FixedAddresses addresses{{ipv4(127, 0, 0, 1)}};
    EventRecorder events;
    P2PClient alice(ClientEnvironment{&clock, &transport, &addresses, &events, ThreadMode::kThreads});
    ASSERT_TRUE(alice.login(loop.address.c_str(), "", "", "alice"));
    ASSERT_TRUE(events.waitFor("login", 1));
    ASSERT_TRUE(alice.getUserList(true));
    ASSERT_TRUE(events.waitFor("listUser", 1));
    ASSERT_TRUE(alice.sendText("bob", "anyone there?", 13));
    ASSERT_TRUE(events.waitFor("sendText", 1));
    EXPECT_EQ(events.events("sendText")[0].values[0], 0);
    alice.logout();
    fn<decltype(&PP_Logout)>("PP_Logout")();
}

TEST_F(SharedLibrary, LocalityReadsTheDataFileOfTheCurrentFolder) {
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

TEST_F(SharedLibrary, UnloadingWhileLoggedInJoinsTheThreads) {
    LoopbackServer loop = startLoopbackServer("UnloadingWhileLoggedIn");
    ASSERT_TRUE(loop.server);
    ASSERT_EQ(fn<decltype(&PP_RegLoginEvent)>("PP_RegLoginEvent")(firstLogin), 1);
    ASSERT_EQ(fn<decltype(&PP_Login)>("PP_Login")(loop.address.c_str(), "", "", "alice"), 1);
    ASSERT_TRUE(waitLogins(1));
    ASSERT_EQ(dlclose(handle), 0);
    handle = nullptr;
    EXPECT_TRUE(loop.server->waitForReceived(9, 1, 3000)) << "unloading logs out";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a stray thread would crash here
}

}  // namespace
}  // namespace tarnlink::test
