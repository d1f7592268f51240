// libtarnlink.so itself: the PP_ exports, each handing its call to its implementation in
// libtarnlink-runtime.so, and the load and unload of the library object. Nothing here runs
// on a library thread, so unloading this file's code never pulls code from under one.
#include "peerclient/export/runtime.h"
#include "peerclient/export/tarnlink.h"

namespace {

// Each export dereferences the runtime's table on every call and runs the slot of the same name.
// This file keeps no copy of the table.
const TarnlinkExports& runtime() { return *tarnlink_runtime_exports(); }

// dlopen builds the library object and dlclose (or the process's exit) ends it.
struct LoadedLibrary {
    // Runs while libtarnlink.so is being loaded, because g_loaded is initialized then.
    // tarnlink_runtime_load counts the loads, so only the first of several nested loads builds the
    // library object.
    LoadedLibrary() { tarnlink_runtime_load(); }
    // Runs inside dlclose or at process exit. tarnlink_runtime_unload logs out on the last unload
    // only, so the host's dlclose can block for that logout's bounded wait.
    ~LoadedLibrary() { tarnlink_runtime_unload(); }
    // A copy would run the destructor without having run the constructor. That extra
    // tarnlink_runtime_unload would unbalance the runtime's load count.
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
};
// There is one instance per loaded copy of libtarnlink.so. Its construction and destruction are
// the load and unload pair that the runtime counts.
const LoadedLibrary g_loaded;

}  // namespace

// Defines the C export PP_Reg<Event>, taking PP_<Event>Proc and returning the runtime's result.
// For example, LoginEvent yields PP_RegLoginEvent(PP_LoginEventProc cb). The spelled name must
// match both the typedef in tarnlink.h and the TarnlinkExports slot, or the build fails.
#define PP_FORWARD_REGISTER(Event) \
    extern "C" PP_API PP_BOOL PP_CALL PP_Reg##Event(PP_##Event##Proc cb) { return runtime().PP_Reg##Event(cb); }

// Every callback type declared in tarnlink.h gets its own registration forwarder. Unlike
// TARNLINK_EXPORTS, the order here has no effect.
PP_FORWARD_REGISTER(DebugEvent)
PP_FORWARD_REGISTER(ReLoginEvent)
PP_FORWARD_REGISTER(LoginEvent)
PP_FORWARD_REGISTER(ListUserEvent)
PP_FORWARD_REGISTER(UserOnlineEvent)
PP_FORWARD_REGISTER(UserOfflineEvent)
PP_FORWARD_REGISTER(SelfOfflineEvent)
PP_FORWARD_REGISTER(SendTextEvent)
PP_FORWARD_REGISTER(RecvTextEvent)
PP_FORWARD_REGISTER(UDPConnectReqEvent)
PP_FORWARD_REGISTER(UDPCreatedEvent)
PP_FORWARD_REGISTER(UDPConnectedEvent)
PP_FORWARD_REGISTER(UDPAcceptEvent)
PP_FORWARD_REGISTER(UDPReadyEvent)
PP_FORWARD_REGISTER(UDPFileReqEvent)
PP_FORWARD_REGISTER(UDPFileAcceptEvent)
PP_FORWARD_REGISTER(UDPDataBeginEvent)
PP_FORWARD_REGISTER(UDPDataCompleteEvent)
PP_FORWARD_REGISTER(UDPProgressEvent)
PP_FORWARD_REGISTER(UDPDiscononectEvent)
PP_FORWARD_REGISTER(UDPCancelEvent)
PP_FORWARD_REGISTER(UDPDataArrivedEvent)
PP_FORWARD_REGISTER(FtpLoginedEvent)
PP_FORWARD_REGISTER(FtpListDirEvent)
PP_FORWARD_REGISTER(FtpChangeDirEvent)
PP_FORWARD_REGISTER(FtpMakeDirEvent)
PP_FORWARD_REGISTER(FtpRemoveDirEvent)
PP_FORWARD_REGISTER(FtpFileSizeEvent)
PP_FORWARD_REGISTER(FtpDeleteFileEvent)
PP_FORWARD_REGISTER(FtpPutFileEvent)
PP_FORWARD_REGISTER(FtpGetFileEvent)
PP_FORWARD_REGISTER(SQLQueryCommandEvent)
PP_FORWARD_REGISTER(SQLQueryResultEvent)

extern "C" {

// Returns whatever the runtime slot reports; the header documents it as 257.
PP_API int32_t PP_CALL PP_DLLVersion(void) { return runtime().PP_DLLVersion(); }

// The four pointers are handed over untouched. Treating null as empty text, as the header
// describes, is left to the runtime.
PP_API PP_BOOL PP_CALL PP_Login(const char* pszServerIP, const char* login1, const char* login2,
                                const char* pszUserName) {
    return runtime().PP_Login(pszServerIP, login1, login2, pszUserName);
}

PP_API PP_BOOL PP_CALL PP_Logout(void) { return runtime().PP_Logout(); }

PP_API PP_BOOL PP_CALL PP_GetUserList(PP_BOOL fromServer) { return runtime().PP_GetUserList(fromServer); }

// No length check happens here, so the header's 928-byte limit is not applied in this file.
PP_API PP_BOOL PP_CALL PP_P2PSendText(const char* user, const char* text, uint32_t len) {
    return runtime().PP_P2PSendText(user, text, len);
}

PP_API PP_BOOL PP_CALL PP_P2PSendCmd(const char* user, const void* data, uint32_t len) {
    return runtime().PP_P2PSendCmd(user, data, len);
}

PP_API PP_BOOL PP_CALL PP_P2PSendData(const char* user, const void* data, uint32_t len) {
    return runtime().PP_P2PSendData(user, data, len);
}

// The returned index is the idx that later PP_P2PUdp* and PP_P2PFtp* calls take.
PP_API int32_t PP_CALL PP_P2PUdpConnect(const char* user) { return runtime().PP_P2PUdpConnect(user); }

PP_API PP_BOOL PP_CALL PP_P2PUdpCancel(int32_t idx) { return runtime().PP_P2PUdpCancel(idx); }

// rec is passed on as a pointer, so it must still be valid during this call. Per the header, a
// record from UDPConnectReqEvent must be copied if accepting after the callback returns.
PP_API PP_BOOL PP_CALL PP_P2PUdpAccept(int32_t reqIdx, const UserRecord* rec, uint32_t ip, uint16_t port,
                                       PP_BOOL accept) {
    return runtime().PP_P2PUdpAccept(reqIdx, rec, ip, port, accept);
}

PP_API PP_BOOL PP_CALL PP_P2PUdpDisconnect(int32_t idx) { return runtime().PP_P2PUdpDisconnect(idx); }

PP_API PP_BOOL PP_CALL PP_P2PUdpFile(int32_t idx, const char* localFile, const char* remoteName) {
    return runtime().PP_P2PUdpFile(idx, localFile, remoteName);
}

PP_API PP_BOOL PP_CALL PP_P2PUdpFileAccept(int32_t idx, PP_BOOL accept, const char* savePath) {
    return runtime().PP_P2PUdpFileAccept(idx, accept, savePath);
}

// len is forwarded as uint32_t. Refusing values above INT32_MAX, as the header states, happens in
// the runtime.
PP_API PP_BOOL PP_CALL PP_P2PUdpData(int32_t idx, const void* data, uint32_t len, PP_BOOL reliable) {
    return runtime().PP_P2PUdpData(idx, data, len, reliable);
}

PP_API int64_t PP_CALL PP_P2PUdpRate(int32_t idx) { return runtime().PP_P2PUdpRate(idx); }

PP_API PP_BOOL PP_CALL PP_P2PFtpRegService(int32_t idx, const char* root) {
    return runtime().PP_P2PFtpRegService(idx, root);
}

PP_API PP_BOOL PP_CALL PP_P2PFtpLogin(int32_t idx, const char* user, const char* password) {
    return runtime().PP_P2PFtpLogin(idx, user, password);
}

PP_API PP_BOOL PP_CALL PP_P2PFtpListDir(int32_t idx, const char* path) { return runtime().PP_P2PFtpListDir(idx, path); }

PP_API PP_BOOL PP_CALL PP_P2PFtpChangeDir(int32_t idx, const char* path) {
    return runtime().PP_P2PFtpChangeDir(idx, path);
}

PP_API PP_BOOL PP_CALL PP_P2PFtpMakeDir(int32_t idx, const char* path) { return runtime().PP_P2PFtpMakeDir(idx, path); }

PP_API PP_BOOL PP_CALL PP_P2PFtpRemoveDir(int32_t idx, const char* path) {
    return runtime().PP_P2PFtpRemoveDir(idx, path);
}

PP_API PP_BOOL PP_CALL PP_P2PFtpGetFileSize(int32_t idx, const char* path) {
    return runtime().PP_P2PFtpGetFileSize(idx, path);
}

PP_API PP_BOOL PP_CALL PP_P2PFtpDeleteFile(int32_t idx, const char* path) {
    return runtime().PP_P2PFtpDeleteFile(idx, path);
}

PP_API PP_BOOL PP_CALL PP_P2PFtpPutFile(int32_t idx, const char* localFile, const char* remoteFile) {
    return runtime().PP_P2PFtpPutFile(idx, localFile, remoteFile);
}

PP_API PP_BOOL PP_CALL PP_P2PFtpGetFile(int32_t idx, const char* remoteFile, const char* localFile) {
    return runtime().PP_P2PFtpGetFile(idx, remoteFile, localFile);
}

// mode and flag travel as int32_t here, while SQLQueryCommandEvent delivers them as uint8_t. Any
// narrowing is the runtime's.
PP_API PP_BOOL PP_CALL PP_P2PSQLQuery(int32_t idx, uint32_t queryId, int32_t mode, int32_t flag, const char* sql,
                                      int32_t len) {
    return runtime().PP_P2PSQLQuery(idx, queryId, mode, flag, sql, len);
}

PP_API PP_BOOL PP_CALL PP_P2PSQLResult(int32_t idx, uint32_t queryId, PP_BOOL ok, int32_t value, const void* data,
                                       int32_t len) {
    return runtime().PP_P2PSQLResult(idx, queryId, ok, value, data, len);
}

// The returned pointer is the runtime's per-thread buffer and is not copied here, so the next call
// on the same thread overwrites it.
PP_API const char* PP_CALL PP_P2PDwipToStr(uint32_t ip) { return runtime().PP_P2PDwipToStr(ip); }

PP_API uint32_t PP_CALL PP_P2PStrToDwip(const char* text) { return runtime().PP_P2PStrToDwip(text); }

PP_API const char* PP_CALL PP_P2PLocalityFromIP_STR(const char* text) {
    return runtime().PP_P2PLocalityFromIP_STR(text);
}

PP_API const char* PP_CALL PP_P2PLocalityFromIP_DWORD(uint32_t ip) {
    return runtime().PP_P2PLocalityFromIP_DWORD(ip);
}

PP_API int32_t PP_CALL PP_P2PMaxUdpCount(void) { return runtime().PP_P2PMaxUdpCount(); }

PP_API PP_BOOL PP_CALL PP_P2PGetHoleFlag(void) { return runtime().PP_P2PGetHoleFlag(); }

PP_API PP_BOOL PP_CALL PP_P2PSetHoleFlag(PP_BOOL flag) { return runtime().PP_P2PSetHoleFlag(flag); }

PP_API PP_BOOL PP_CALL PP_P2PReverseHoleFlag(void) { return runtime().PP_P2PReverseHoleFlag(); }

}  // extern "C"
