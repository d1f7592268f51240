// The implementations of the PP_ exports, in the runtime library: each forwards to the
// loaded library's client and returns its result; no exception leaves the library (a
// failure value is returned instead). libtarnlink.so reaches them through the table below.
#include <climits>
#include <cstring>
#include <string>

#include "peerclient/core/locality.h"
#include "peerclient/export/library.h"
#include "peerclient/export/runtime.h"
#include "peerclient/export/tarnlink.h"
#include "peerclient/wire/service_messages.h"

using tarnlink::libraryCallbacks;
using tarnlink::libraryClient;
using tarnlink::libraryConnections;

namespace {

// Returned unchanged by PP_DLLVersion.
constexpr int32_t kDllVersion = 257;
// Reported by PP_P2PMaxUdpCount; nothing else here reads it.
constexpr int32_t kConnectionSlots = 99;
// File name passed to lookupLocality by both locality exports.
const char* const kLocalityFile = "TARNLINK.DAT";

// Runs body and turns any exception into the given failure value; noexcept so nothing escapes
// across the C boundary. Result is given explicitly at each call, which fixes the export's return
// type whatever the lambda yields.
template <typename Result, typename Body>
Result guarded(Result failure, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// Normalises to exactly 1 or 0 so the host never sees another nonzero value.
PP_BOOL asBool(bool value) { return value ? 1 : 0; }

// Per-thread result buffers: each call overwrites the previous result of its thread.
thread_local char t_dotted[16];
thread_local char t_locality[512];

// snprintf always terminates and truncates to capacity minus one. Returning the buffer keeps the
// pointer valid after text is destroyed, until the same thread's next call writes into that
// buffer.
const char* intoBuffer(char* buffer, size_t capacity, const std::string& text) {
    std::snprintf(buffer, capacity, "%s", text.c_str());
    return buffer;
}

}  // namespace

// Defines one extern "C" PP_Reg<Event> export per use. It stores cb in the named callback slot and
// returns 1 or 0 from the slot's set, or 0 if that throws. The macro carries its own extern "C"
// because its uses sit outside the block below.
#define PP_REGISTER(Event, slot)                                                             \
    extern "C" PP_API PP_BOOL PP_CALL PP_Reg##Event(PP_##Event##Proc cb) {                   \
        return guarded<PP_BOOL>(0, [&] { return asBool(libraryCallbacks().slot.set(cb)); }); \
    }

// One registration export per event, each bound to its own slot.
PP_REGISTER(DebugEvent, debugSlot)
PP_REGISTER(ReLoginEvent, reLoginSlot)
PP_REGISTER(LoginEvent, loginSlot)
PP_REGISTER(ListUserEvent, listUserSlot)
PP_REGISTER(UserOnlineEvent, userOnlineSlot)
PP_REGISTER(UserOfflineEvent, userOfflineSlot)
PP_REGISTER(SelfOfflineEvent, selfOfflineSlot)
PP_REGISTER(SendTextEvent, sendTextSlot)
PP_REGISTER(RecvTextEvent, recvTextSlot)
PP_REGISTER(UDPConnectReqEvent, udpConnectReqSlot)
PP_REGISTER(UDPCreatedEvent, udpCreatedSlot)
PP_REGISTER(UDPConnectedEvent, udpConnectedSlot)
PP_REGISTER(UDPAcceptEvent, udpAcceptSlot)
PP_REGISTER(UDPReadyEvent, udpReadySlot)
PP_REGISTER(UDPFileReqEvent, udpFileReqSlot)
PP_REGISTER(UDPFileAcceptEvent, udpFileAcceptSlot)
PP_REGISTER(UDPDataBeginEvent, udpDataBeginSlot)
PP_REGISTER(UDPDataCompleteEvent, udpDataCompleteSlot)
PP_REGISTER(UDPProgressEvent, udpProgressSlot)
PP_REGISTER(UDPDiscononectEvent, udpDisconnectSlot)
PP_REGISTER(UDPCancelEvent, udpCancelSlot)
PP_REGISTER(UDPDataArrivedEvent, udpDataArrivedSlot)
PP_REGISTER(FtpLoginedEvent, ftpLoginedSlot)
PP_REGISTER(FtpListDirEvent, ftpListDirSlot)
PP_REGISTER(FtpChangeDirEvent, ftpChangeDirSlot)
PP_REGISTER(FtpMakeDirEvent, ftpMakeDirSlot)
PP_REGISTER(FtpRemoveDirEvent, ftpRemoveDirSlot)
PP_REGISTER(FtpFileSizeEvent, ftpFileSizeSlot)
PP_REGISTER(FtpDeleteFileEvent, ftpDeleteFileSlot)
PP_REGISTER(FtpPutFileEvent, ftpPutFileSlot)
PP_REGISTER(FtpGetFileEvent, ftpGetFileSlot)
PP_REGISTER(SQLQueryCommandEvent, sqlQueryCommandSlot)
PP_REGISTER(SQLQueryResultEvent, sqlQueryResultSlot)

extern "C" {

// No guard needed: nothing here can throw.
PP_API int32_t PP_CALL PP_DLLVersion(void) { return kDllVersion; }

PP_API PP_BOOL PP_CALL PP_Login(const char* pszServerIP, const char* login1, const char* login2,
                                const char* pszUserName) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryClient().login(pszServerIP, login1, login2, pszUserName)); });
}

PP_API PP_BOOL PP_CALL PP_Logout(void) {
    return guarded<PP_BOOL>(0, [] { return asBool(libraryClient().logout()); });
}

// PP_BOOL inputs are tested with != 0, so any nonzero value from the host counts as true, not only
// 1.
PP_API PP_BOOL PP_CALL PP_GetUserList(PP_BOOL fromServer) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryClient().getUserList(fromServer != 0)); });
}

PP_API PP_BOOL PP_CALL PP_P2PSendText(const char* user, const char* text, uint32_t len) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryClient().sendText(user, text, len)); });
}

PP_API PP_BOOL PP_CALL PP_P2PSendCmd(const char* user, const void* data, uint32_t len) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryClient().sendCmd(user, data, len)); });
}

PP_API PP_BOOL PP_CALL PP_P2PSendData(const char* user, const void* data, uint32_t len) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryClient().sendData(user, data, len)); });
}

// Returns the connection index from the connections object, or -1 when it throws.
PP_API int32_t PP_CALL PP_P2PUdpConnect(const char* user) {
    return guarded<int32_t>(-1, [&] { return libraryConnections().udpConnect(user); });
}

PP_API PP_BOOL PP_CALL PP_P2PUdpCancel(int32_t idx) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryConnections().udpCancel(idx)); });
}

PP_API PP_BOOL PP_CALL PP_P2PUdpAccept(int32_t reqIdx, const UserRecord* rec, uint32_t ip, uint16_t port,
                                       PP_BOOL accept) {
    return guarded<PP_BOOL>(
        0, [&] { return asBool(libraryConnections().udpAccept(reqIdx, rec, ip, port, accept != 0)); });
}

PP_API PP_BOOL PP_CALL PP_P2PUdpDisconnect(int32_t idx) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryConnections().udpDisconnect(idx)); });
}

PP_API PP_BOOL PP_CALL PP_P2PUdpFile(int32_t idx, const char* localFile, const char* remoteName) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryConnections().udpFile(idx, localFile, remoteName)); });
}

PP_API PP_BOOL PP_CALL PP_P2PUdpFileAccept(int32_t idx, PP_BOOL accept, const char* savePath) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryConnections().udpFileAccept(idx, accept != 0, savePath)); });
}

PP_API PP_BOOL PP_CALL PP_P2PUdpData(int32_t idx, const void* data, uint32_t len, PP_BOOL reliable) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryConnections().udpData(idx, data, len, reliable != 0)); });
}

// A throw yields 0, the same value as a rate of 0 reported by the connections object.
PP_API int64_t PP_CALL PP_P2PUdpRate(int32_t idx) {
    return guarded<int64_t>(0, [&] { return libraryConnections().udpRate(idx); });
}

PP_API PP_BOOL PP_CALL PP_P2PFtpRegService(int32_t idx, const char* root) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryConnections().ftpRegService(idx, root)); });
}

PP_API PP_BOOL PP_CALL PP_P2PFtpLogin(int32_t idx, const char* user, const char* password) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryConnections().ftpLogin(idx, user, password)); });
}

// Generates the six single-path FTP exports. Each passes its wire message type to one ftpRequest
// call rather than a method per operation. These uses are already inside extern "C", so the macro
// needs no linkage of its own.
#define PP_FTP_REQUEST(Export, type)                                                                   \
    PP_API PP_BOOL PP_CALL Export(int32_t idx, const char* path) {                                    \
        return guarded<PP_BOOL>(0, [&] { return asBool(libraryConnections().ftpRequest(idx, type, path)); }); \
    }
// The message type is the only difference between these exports.
PP_FTP_REQUEST(PP_P2PFtpListDir, tarnlink::wire::kFtpListDirMsg)
PP_FTP_REQUEST(PP_P2PFtpChangeDir, tarnlink::wire::kFtpChangeDirMsg)
PP_FTP_REQUEST(PP_P2PFtpMakeDir, tarnlink::wire::kFtpMakeDirMsg)
PP_FTP_REQUEST(PP_P2PFtpRemoveDir, tarnlink::wire::kFtpRemoveDirMsg)
PP_FTP_REQUEST(PP_P2PFtpGetFileSize, tarnlink::wire::kFtpFileSizeMsg)
PP_FTP_REQUEST(PP_P2PFtpDeleteFile, tarnlink::wire::kFtpDeleteFileMsg)

PP_API PP_BOOL PP_CALL PP_P2PFtpPutFile(int32_t idx, const char* localFile, const char* remoteFile) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryConnections().ftpPutFile(idx, localFile, remoteFile)); });
}

PP_API PP_BOOL PP_CALL PP_P2PFtpGetFile(int32_t idx, const char* remoteFile, const char* localFile) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryConnections().ftpGetFile(idx, remoteFile, localFile)); });
}

PP_API PP_BOOL PP_CALL PP_P2PSQLQuery(int32_t idx, uint32_t queryId, int32_t mode, int32_t flag, const char* sql,
                                      int32_t len) {
    return guarded<PP_BOOL>(0, [&] { return asBool(libraryConnections().sqlQuery(idx, queryId, mode, flag, sql, len)); });
}

PP_API PP_BOOL PP_CALL PP_P2PSQLResult(int32_t idx, uint32_t queryId, PP_BOOL ok, int32_t value, const void* data,
                                       int32_t len) {
    return guarded<PP_BOOL>(
        0, [&] { return asBool(libraryConnections().sqlResult(idx, queryId, ok != 0, value, data, len)); });
}

// Returns a pointer into this thread's t_dotted, overwritten by the thread's next PP_P2PDwipToStr
// or PP_P2PLocalityFromIP_DWORD; copy it to keep it. On exception a string literal is returned
// instead.
PP_API const char* PP_CALL PP_P2PDwipToStr(uint32_t ip) {
    return guarded<const char*>("", [&] { return intoBuffer(t_dotted, sizeof t_dotted, tarnlink::dwipToStr(ip)); });
}

// An exception yields 0xFFFFFFFF; this path does not depend on what strToDwip returns for text it
// cannot parse.
PP_API uint32_t PP_CALL PP_P2PStrToDwip(const char* text) {
    return guarded<uint32_t>(0xFFFFFFFFu, [&] { return tarnlink::strToDwip(text); });
}

// The result lives in t_locality and is replaced by this thread's next locality call.
PP_API const char* PP_CALL PP_P2PLocalityFromIP_STR(const char* text) {
    return guarded<const char*>("", [&] {
        return intoBuffer(t_locality, sizeof t_locality, tarnlink::lookupLocality(kLocalityFile, text));
    });
}

PP_API const char* PP_CALL PP_P2PLocalityFromIP_DWORD(uint32_t ip) {
    return guarded<const char*>("", [&] {
        // Formats into t_dotted first so lookupLocality gets a C string. This also overwrites any
        // string that PP_P2PDwipToStr returned earlier on the same thread.
        const char* dotted = intoBuffer(t_dotted, sizeof t_dotted, tarnlink::dwipToStr(ip));
        return intoBuffer(t_locality, sizeof t_locality, tarnlink::lookupLocality(kLocalityFile, dotted));
    });
}

// Constant; the connections object is not queried.
PP_API int32_t PP_CALL PP_P2PMaxUdpCount(void) { return kConnectionSlots; }

PP_API PP_BOOL PP_CALL PP_P2PGetHoleFlag(void) {
    return guarded<PP_BOOL>(0, [] { return asBool(libraryClient().holeFlag()); });
}

// Always reports 1 unless setHoleFlag throws.
PP_API PP_BOOL PP_CALL PP_P2PSetHoleFlag(PP_BOOL flag) {
    return guarded<PP_BOOL>(0, [&] {
        libraryClient().setHoleFlag(flag != 0);
        return PP_BOOL{1};
    });
}

PP_API PP_BOOL PP_CALL PP_P2PReverseHoleFlag(void) {
    return guarded<PP_BOOL>(0, [] { return asBool(libraryClient().reverseHoleFlag()); });
}

}  // extern "C"

// Builds the function table once as a static constexpr object, so the returned pointer stays valid
// for the whole process and every call gets the same address. TARNLINK_EXPORTS lists the entries,
// and TARNLINK_EXPORT_ENTRY expands each to the address of the global export of that name, so the
// table's order follows the list.
TARNLINK_RUNTIME_API const TarnlinkExports* tarnlink_runtime_exports(void) {
// Defined only for this expansion and undefined right after, so the name does not leak.
#define TARNLINK_EXPORT_ENTRY(name) &::name,
    static constexpr TarnlinkExports kExports{TARNLINK_EXPORTS(TARNLINK_EXPORT_ENTRY)};
#undef TARNLINK_EXPORT_ENTRY
    return &kExports;
}
