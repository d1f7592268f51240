// Every PP_Reg export fills the slot of its own event, and that slot is the one the
// library raises for the event. Built with the export sources linked in.
#include <gtest/gtest.h>

#include <functional>

#include "peerclient/export/library.h"
#include "peerclient/export/tarnlink.h"

namespace tarnlink {
namespace {

// Holds the slot number of the last hit<N> that ran, so a raise shows which registration it
// reached; 0 means no hit callback ran since the last reset.
int g_hit = 0;
// Counts calls of the shared second callback; it is zeroed before each case's replacement step, so
// one raise must leave it at exactly 1.
int g_secondHits = 0;

// One callback per slot: N is written into g_hit, and the variadic parameters let the same
// template be cast to each event's procedure type whatever its argument list.
template <int N, typename... Args>
void PP_CALL hit(Args...) {
    g_hit = N;
}
// A single replacement callback for every event: it ignores its arguments and only counts, so it
// shows that the later registration displaced hit<N>.
template <typename... Args>
void PP_CALL second(Args...) {
    ++g_secondHits;
}

// One row per event: the slot number expected in g_hit, three registrations run in order (the
// slot's own hit, a null, then second) and a lambda that raises the event through the sink.
struct EventCase {
    int slot;
    std::function<PP_BOOL()> registerFirst;
    std::function<PP_BOOL()> registerNull;
    std::function<PP_BOOL()> registerSecond;
    std::function<void(EventSink&)> raise;
};

// Builds an EventCase by token pasting: Event completes the PP_Reg export name, Proc is the
// pointer type both callbacks are cast to, and call is the sink member expression that raises the
// event.
#define CASE(N, Event, Proc, call)                                                                  \
    EventCase {                                                                                     \
        N, [] { return PP_Reg##Event(static_cast<Proc>(hit<N>)); },                                \
            [] { return PP_Reg##Event(nullptr); }, [] { return PP_Reg##Event(static_cast<Proc>(second)); }, \
            [](EventSink& e) { e.call; }                                                            \
    }

// Zero-filled entry and record passed wherever an event takes a pointer, so raising it needs no
// real user.
const UserEntry user{};
const UserRecord record{};

// Each case checks four steps in order: a raise before registration reaches nothing, registration
// returns 1, a null registration returns 0 and keeps the earlier callback, and a later
// registration replaces it so only second runs.
TEST(CallbackTable, EachRegistrationFillsTheSlotOfItsEvent) {
    const EventCase cases[] = {
        CASE(1, DebugEvent, PP_DebugEventProc, debug("x")),
        CASE(2, ReLoginEvent, PP_ReLoginEventProc, reLogin()),
        CASE(3, LoginEvent, PP_LoginEventProc, login(0)),
        CASE(4, ListUserEvent, PP_ListUserEventProc, listUser(0, nullptr)),
        CASE(5, UserOnlineEvent, PP_UserOnlineEventProc, userOnline(&user)),
        CASE(6, UserOfflineEvent, PP_UserOfflineEventProc, userOffline(&user)),
        CASE(7, SelfOfflineEvent, PP_SelfOfflineEventProc, selfOffline(0, 0, 0)),
        CASE(8, SendTextEvent, PP_SendTextEventProc, sendText(0)),
        CASE(9, RecvTextEvent, PP_RecvTextEventProc, recvText("t", &user)),
        CASE(10, UDPConnectReqEvent, PP_UDPConnectReqEventProc, udpConnectReq(0, &record, 0, 0)),
        CASE(11, UDPCreatedEvent, PP_UDPCreatedEventProc, udpCreated(0)),
        CASE(12, UDPConnectedEvent, PP_UDPConnectedEventProc, udpConnected(0, 1, 0)),
        CASE(13, UDPAcceptEvent, PP_UDPAcceptEventProc, udpAccept(0, 1)),
        CASE(14, UDPReadyEvent, PP_UDPReadyEventProc, udpReady(0)),
        CASE(15, UDPFileReqEvent, PP_UDPFileReqEventProc, udpFileReq(0, "p", "f", 1)),
        CASE(16, UDPFileAcceptEvent, PP_UDPFileAcceptEventProc, udpFileAccept(0, 1)),
        CASE(17, UDPDataBeginEvent, PP_UDPDataBeginEventProc, udpDataBegin(0, 1)),
        CASE(18, UDPDataCompleteEvent, PP_UDPDataCompleteEventProc, udpDataComplete(0)),
        CASE(19, UDPProgressEvent, PP_UDPProgressEventProc, udpProgress(0, 50, 2)),
        CASE(20, UDPDiscononectEvent, PP_UDPDiscononectEventProc, udpDisconnect(0)),
        CASE(21, UDPCancelEvent, PP_UDPCancelEventProc, udpCancel(0)),
        CASE(22, UDPDataArrivedEvent, PP_UDPDataArrivedEventProc, udpDataArrived(-1, 0, 0, 1, "d", 1)),
        CASE(23, FtpLoginedEvent, PP_FtpLoginedEventProc, ftpLogined(0, 0)),
        CASE(24, FtpListDirEvent, PP_FtpListDirEventProc, ftpListDir(0, 0, "")),
        CASE(25, FtpChangeDirEvent, PP_FtpChangeDirEventProc, ftpChangeDir(0, 0, "")),
        CASE(26, FtpMakeDirEvent, PP_FtpMakeDirEventProc, ftpMakeDir(0, 0, "")),
        CASE(27, FtpRemoveDirEvent, PP_FtpRemoveDirEventProc, ftpRemoveDir(0, 0, "")),
        CASE(28, FtpFileSizeEvent, PP_FtpFileSizeEventProc, ftpFileSize(0, 0, "")),
        CASE(29, FtpDeleteFileEvent, PP_FtpDeleteFileEventProc, ftpDeleteFile(0, 0, "")),
        CASE(30, FtpPutFileEvent, PP_FtpPutFileEventProc, ftpPutFile(0, 0)),
        CASE(31, FtpGetFileEvent, PP_FtpGetFileEventProc, ftpGetFile(0, 0)),
        CASE(32, SQLQueryCommandEvent, PP_SQLQueryCommandEventProc, sqlQueryCommand(0, 1, 0, 0, "s", 1)),
        CASE(33, SQLQueryResultEvent, PP_SQLQueryResultEventProc, sqlQueryResult(0, 1, 0, 0, nullptr, 0)),
    };
    loadLibrary();
    // The sink is taken after loadLibrary because the table is only reachable while the library is
    // loaded; unloadLibrary at the end ends its use.
    EventSink& sink = libraryCallbacks();
    for (const EventCase& c : cases) {
        // Cleared first so a value left by the previous case cannot satisfy the starts-empty
        // check.
        g_hit = 0;
        c.raise(sink);
        EXPECT_EQ(g_hit, 0) << "slot " << c.slot << " starts empty";
        EXPECT_EQ(c.registerFirst(), 1);
        EXPECT_EQ(c.registerNull(), 0);
        c.raise(sink);
        EXPECT_EQ(g_hit, c.slot) << "a null registration keeps the earlier callback";
        g_hit = 0;
        g_secondHits = 0;
        EXPECT_EQ(c.registerSecond(), 1);
        c.raise(sink);
        EXPECT_EQ(g_hit, 0) << "slot " << c.slot << ": the second callback replaces the first";
        EXPECT_EQ(g_secondHits, 1) << "slot " << c.slot;
    }
    unloadLibrary();
}

// close() stops dispatch even with a callback registered; after unloadLibrary the registration and
// the exports that need a client return 0, while PP_DLLVersion still returns 257.
TEST(CallbackTable, NothingIsCalledOnceClosedAndExportsFailWithoutALibrary) {
    loadLibrary();
    CallbackTable& table = libraryCallbacks();
    g_hit = 0;
    ASSERT_EQ(PP_RegLoginEvent(static_cast<PP_LoginEventProc>(hit<3>)), 1);
    table.close();
    table.login(0);
    EXPECT_EQ(g_hit, 0);
    unloadLibrary();
    EXPECT_EQ(PP_RegLoginEvent(static_cast<PP_LoginEventProc>(hit<3>)), 0);
    EXPECT_EQ(PP_Login("127.0.0.1", "", "", "alice"), 0);
    EXPECT_EQ(PP_P2PGetHoleFlag(), 0);
    EXPECT_EQ(PP_P2PSetHoleFlag(1), 0);
    EXPECT_EQ(PP_DLLVersion(), 257) << "what needs no library still answers";
}

}  // namespace
}  // namespace tarnlink
