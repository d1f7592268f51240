/* Tarnlink: peer-to-peer client library (rendezvous login, presence, peer
 * messages, UDP connections, IP locality). Plain C interface for C11 and C++. */
#ifndef TARNLINK_H
#define TARNLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported names carry default visibility; everything else in the library is hidden. */
#define PP_API __attribute__((visibility("default")))

/* Exports and callbacks use the platform's C calling convention. The Windows
 * "stdcall" convention has no meaning on x86-64 Linux (and an i386 host compiles
 * against this header), so PP_CALL is empty. */
#define PP_CALL

/* Results are 1 (true) or 0 (false); as arguments, any nonzero value is true. */
typedef uint8_t PP_BOOL;

/* Address entry: port in host order, IPv4 in network order. 8 bytes. */
typedef struct AddrEntry {
    uint16_t port;
    uint8_t reserved[2];
    uint32_t ip;
} AddrEntry;

/* A user as the rendezvous server and peers see it. 88 bytes. */
typedef struct UserRecord {
    char name[20];
    int32_t server_value;
    int32_t group_id;
    int32_t addr_count;
    AddrEntry addr[5];
    AddrEntry direct;
    AddrEntry data_port;
} UserRecord;

/* A user as handed to callbacks: name, IPv4 (network order), port (host order). 28 bytes. */
typedef struct UserEntry {
    char name[20];
    uint32_t ip;
    uint16_t port;
    uint8_t reserved[2];
} UserEntry;

#ifdef __cplusplus
#define PP_STATIC_ASSERT static_assert
#include <cstddef>
#else
#define PP_STATIC_ASSERT _Static_assert
#include <stddef.h>
#endif
PP_STATIC_ASSERT(sizeof(AddrEntry) == 8, "AddrEntry is 8 bytes");
PP_STATIC_ASSERT(offsetof(AddrEntry, ip) == 4, "AddrEntry.ip at 4");
PP_STATIC_ASSERT(sizeof(UserRecord) == 88, "UserRecord is 88 bytes");
PP_STATIC_ASSERT(offsetof(UserRecord, server_value) == 20, "server_value at 20");
PP_STATIC_ASSERT(offsetof(UserRecord, group_id) == 24, "group_id at 24");
PP_STATIC_ASSERT(offsetof(UserRecord, addr_count) == 28, "addr_count at 28");
PP_STATIC_ASSERT(offsetof(UserRecord, addr) == 32, "addr at 32");
PP_STATIC_ASSERT(offsetof(UserRecord, direct) == 72, "direct at 72");
PP_STATIC_ASSERT(offsetof(UserRecord, data_port) == 80, "data_port at 80");
PP_STATIC_ASSERT(sizeof(UserEntry) == 28, "UserEntry is 28 bytes");
PP_STATIC_ASSERT(offsetof(UserEntry, ip) == 20, "UserEntry.ip at 20");
PP_STATIC_ASSERT(offsetof(UserEntry, port) == 24, "UserEntry.port at 24");

/* Event callbacks. Pointer arguments point into library buffers that are valid
 * only during the call: copy what you keep. UDPConnectReqEvent's record must be
 * copied (88 bytes) if PP_P2PUdpAccept is called after the callback returns.
 * Callbacks run on library threads, never while the library holds a lock, so a
 * callback may call any export, PP_Logout and PP_Login included. */
typedef void (PP_CALL *PP_DebugEventProc)(const char* line);
typedef void (PP_CALL *PP_ReLoginEventProc)(void);
typedef void (PP_CALL *PP_LoginEventProc)(int32_t result);
typedef void (PP_CALL *PP_ListUserEventProc)(int32_t count, const UserEntry* entries);
typedef void (PP_CALL *PP_UserOnlineEventProc)(const UserEntry* user);
typedef void (PP_CALL *PP_UserOfflineEventProc)(const UserEntry* user);
typedef void (PP_CALL *PP_SelfOfflineEventProc)(int32_t forced, int32_t code, int32_t zero);
typedef void (PP_CALL *PP_SendTextEventProc)(int32_t status);
typedef void (PP_CALL *PP_RecvTextEventProc)(const char* text, const UserEntry* sender);
typedef void (PP_CALL *PP_UDPConnectReqEventProc)(int32_t reqIdx, const UserRecord* rec, uint32_t ip, uint16_t port);
typedef void (PP_CALL *PP_UDPCreatedEventProc)(int32_t idx);
typedef void (PP_CALL *PP_UDPConnectedEventProc)(int32_t idx, int32_t ok, int32_t reason);
typedef void (PP_CALL *PP_UDPAcceptEventProc)(int32_t idx, int32_t result);
typedef void (PP_CALL *PP_UDPReadyEventProc)(int32_t idx);
typedef void (PP_CALL *PP_UDPFileReqEventProc)(int32_t idx, const char* peer, const char* file, uint32_t size);
typedef void (PP_CALL *PP_UDPFileAcceptEventProc)(int32_t idx, int32_t result);
typedef void (PP_CALL *PP_UDPDataBeginEventProc)(int32_t idx, int32_t blocks);
typedef void (PP_CALL *PP_UDPDataCompleteEventProc)(int32_t idx);
typedef void (PP_CALL *PP_UDPProgressEventProc)(int32_t idx, uint8_t percent, int32_t blocks);
typedef void (PP_CALL *PP_UDPDiscononectEventProc)(int32_t idx);
typedef void (PP_CALL *PP_UDPCancelEventProc)(int32_t idx);
typedef void (PP_CALL *PP_UDPDataArrivedEventProc)(int32_t idx, uint8_t kind, int32_t lastBlock, int32_t blocks,
                                                   const void* data, int32_t len);
typedef void (PP_CALL *PP_FtpLoginedEventProc)(int32_t idx, int32_t status);
typedef void (PP_CALL *PP_FtpListDirEventProc)(int32_t idx, int32_t status, const char* chunk);
typedef void (PP_CALL *PP_FtpChangeDirEventProc)(int32_t idx, int32_t status, const char* path);
typedef void (PP_CALL *PP_FtpMakeDirEventProc)(int32_t idx, int32_t status, const char* path);
typedef void (PP_CALL *PP_FtpRemoveDirEventProc)(int32_t idx, int32_t status, const char* path);
typedef void (PP_CALL *PP_FtpFileSizeEventProc)(int32_t idx, int32_t sizeOrStatus, const char* path);
typedef void (PP_CALL *PP_FtpDeleteFileEventProc)(int32_t idx, int32_t status, const char* path);
typedef void (PP_CALL *PP_FtpPutFileEventProc)(int32_t idx, int32_t status);
typedef void (PP_CALL *PP_FtpGetFileEventProc)(int32_t idx, int32_t status);
typedef void (PP_CALL *PP_SQLQueryCommandEventProc)(int32_t idx, uint32_t queryId, uint8_t mode, uint8_t flag,
                                                    const char* sql, uint16_t len);
typedef void (PP_CALL *PP_SQLQueryResultEventProc)(int32_t idx, uint32_t queryId, int32_t status, uint8_t mode,
                                                   const void* data, int32_t len);

/* Registration: a null pointer is refused (0) and keeps the earlier callback. */
PP_API PP_BOOL PP_CALL PP_RegDebugEvent(PP_DebugEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegReLoginEvent(PP_ReLoginEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegLoginEvent(PP_LoginEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegListUserEvent(PP_ListUserEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUserOnlineEvent(PP_UserOnlineEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUserOfflineEvent(PP_UserOfflineEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegSelfOfflineEvent(PP_SelfOfflineEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegSendTextEvent(PP_SendTextEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegRecvTextEvent(PP_RecvTextEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPConnectReqEvent(PP_UDPConnectReqEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPCreatedEvent(PP_UDPCreatedEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPConnectedEvent(PP_UDPConnectedEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPAcceptEvent(PP_UDPAcceptEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPReadyEvent(PP_UDPReadyEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPFileReqEvent(PP_UDPFileReqEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPFileAcceptEvent(PP_UDPFileAcceptEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPDataBeginEvent(PP_UDPDataBeginEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPDataCompleteEvent(PP_UDPDataCompleteEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPProgressEvent(PP_UDPProgressEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPDiscononectEvent(PP_UDPDiscononectEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPCancelEvent(PP_UDPCancelEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegUDPDataArrivedEvent(PP_UDPDataArrivedEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegFtpLoginedEvent(PP_FtpLoginedEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegFtpListDirEvent(PP_FtpListDirEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegFtpChangeDirEvent(PP_FtpChangeDirEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegFtpMakeDirEvent(PP_FtpMakeDirEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegFtpRemoveDirEvent(PP_FtpRemoveDirEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegFtpFileSizeEvent(PP_FtpFileSizeEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegFtpDeleteFileEvent(PP_FtpDeleteFileEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegFtpPutFileEvent(PP_FtpPutFileEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegFtpGetFileEvent(PP_FtpGetFileEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegSQLQueryCommandEvent(PP_SQLQueryCommandEventProc cb);
PP_API PP_BOOL PP_CALL PP_RegSQLQueryResultEvent(PP_SQLQueryResultEventProc cb);

/* Version (257) and login. Null login strings count as empty texts. */
PP_API int32_t PP_CALL PP_DLLVersion(void);
PP_API PP_BOOL PP_CALL PP_Login(const char* pszServerIP, const char* login1, const char* login2,
                                const char* pszUserName);
PP_API PP_BOOL PP_CALL PP_Logout(void);
PP_API PP_BOOL PP_CALL PP_GetUserList(PP_BOOL fromServer);

/* Peer messages (at most 928 bytes). Sender names are not authenticated. */
PP_API PP_BOOL PP_CALL PP_P2PSendText(const char* user, const char* text, uint32_t len);
PP_API PP_BOOL PP_CALL PP_P2PSendCmd(const char* user, const void* data, uint32_t len);
PP_API PP_BOOL PP_CALL PP_P2PSendData(const char* user, const void* data, uint32_t len);

/* UDP connections and transfers. */
PP_API int32_t PP_CALL PP_P2PUdpConnect(const char* user);
PP_API PP_BOOL PP_CALL PP_P2PUdpCancel(int32_t idx);
PP_API PP_BOOL PP_CALL PP_P2PUdpAccept(int32_t reqIdx, const UserRecord* rec, uint32_t ip, uint16_t port,
                                       PP_BOOL accept);
PP_API PP_BOOL PP_CALL PP_P2PUdpDisconnect(int32_t idx);
PP_API PP_BOOL PP_CALL PP_P2PUdpFile(int32_t idx, const char* localFile, const char* remoteName);
PP_API PP_BOOL PP_CALL PP_P2PUdpFileAccept(int32_t idx, PP_BOOL accept, const char* savePath);
/* len above INT32_MAX is refused. */
PP_API PP_BOOL PP_CALL PP_P2PUdpData(int32_t idx, const void* data, uint32_t len, PP_BOOL reliable);
PP_API int64_t PP_CALL PP_P2PUdpRate(int32_t idx);

/* Remote folder service. */
PP_API PP_BOOL PP_CALL PP_P2PFtpRegService(int32_t idx, const char* root);
PP_API PP_BOOL PP_CALL PP_P2PFtpLogin(int32_t idx, const char* user, const char* password);
PP_API PP_BOOL PP_CALL PP_P2PFtpListDir(int32_t idx, const char* path);
PP_API PP_BOOL PP_CALL PP_P2PFtpChangeDir(int32_t idx, const char* path);
PP_API PP_BOOL PP_CALL PP_P2PFtpMakeDir(int32_t idx, const char* path);
PP_API PP_BOOL PP_CALL PP_P2PFtpRemoveDir(int32_t idx, const char* path);
PP_API PP_BOOL PP_CALL PP_P2PFtpGetFileSize(int32_t idx, const char* path);
PP_API PP_BOOL PP_CALL PP_P2PFtpDeleteFile(int32_t idx, const char* path);
PP_API PP_BOOL PP_CALL PP_P2PFtpPutFile(int32_t idx, const char* localFile, const char* remoteFile);
PP_API PP_BOOL PP_CALL PP_P2PFtpGetFile(int32_t idx, const char* remoteFile, const char* localFile);

/* SQL relay. */
PP_API PP_BOOL PP_CALL PP_P2PSQLQuery(int32_t idx, uint32_t queryId, int32_t mode, int32_t flag, const char* sql,
                                      int32_t len);
PP_API PP_BOOL PP_CALL PP_P2PSQLResult(int32_t idx, uint32_t queryId, PP_BOOL ok, int32_t value, const void* data,
                                       int32_t len);

/* Address helpers and locality lookup in TARNLINK.DAT (current folder). The
 * returned texts live in per-thread buffers overwritten by the next call. */
PP_API const char* PP_CALL PP_P2PDwipToStr(uint32_t ip);
PP_API uint32_t PP_CALL PP_P2PStrToDwip(const char* text); /* 0xFFFFFFFF on error */
PP_API const char* PP_CALL PP_P2PLocalityFromIP_STR(const char* text);
PP_API const char* PP_CALL PP_P2PLocalityFromIP_DWORD(uint32_t ip);
PP_API int32_t PP_CALL PP_P2PMaxUdpCount(void);
PP_API PP_BOOL PP_CALL PP_P2PGetHoleFlag(void);
PP_API PP_BOOL PP_CALL PP_P2PSetHoleFlag(PP_BOOL flag);
PP_API PP_BOOL PP_CALL PP_P2PReverseHoleFlag(void);

#ifdef __cplusplus
}
#endif

#endif /* TARNLINK_H */
