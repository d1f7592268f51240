// What libtarnlink.so asks of libtarnlink-runtime.so. The runtime holds everything that runs
// on the library's threads and stays mapped once loaded, so a thread still inside a host
// callback when libtarnlink.so is unloaded returns into code that is still there. The PP_
// implementations live in the runtime; libtarnlink.so forwards each export through this table.
#pragma once

#include "peerclient/export/tarnlink.h"

#define TARNLINK_RUNTIME_API extern "C" __attribute__((visibility("default")))

// Every export, in the order of the table.
#define TARNLINK_EXPORTS(X)                                                                          \
    X(PP_RegDebugEvent) X(PP_RegReLoginEvent) X(PP_RegLoginEvent) X(PP_RegListUserEvent)              \
    X(PP_RegUserOnlineEvent) X(PP_RegUserOfflineEvent) X(PP_RegSelfOfflineEvent) X(PP_RegSendTextEvent) \
    X(PP_RegRecvTextEvent) X(PP_RegUDPConnectReqEvent) X(PP_RegUDPCreatedEvent)                      \
    X(PP_RegUDPConnectedEvent) X(PP_RegUDPAcceptEvent) X(PP_RegUDPReadyEvent) X(PP_RegUDPFileReqEvent) \
    X(PP_RegUDPFileAcceptEvent) X(PP_RegUDPDataBeginEvent) X(PP_RegUDPDataCompleteEvent)             \
    X(PP_RegUDPProgressEvent) X(PP_RegUDPDiscononectEvent) X(PP_RegUDPCancelEvent)                   \
    X(PP_RegUDPDataArrivedEvent) X(PP_RegFtpLoginedEvent) X(PP_RegFtpListDirEvent)                   \
    X(PP_RegFtpChangeDirEvent) X(PP_RegFtpMakeDirEvent) X(PP_RegFtpRemoveDirEvent)                   \
    X(PP_RegFtpFileSizeEvent) X(PP_RegFtpDeleteFileEvent) X(PP_RegFtpPutFileEvent)                   \
    X(PP_RegFtpGetFileEvent) X(PP_RegSQLQueryCommandEvent) X(PP_RegSQLQueryResultEvent)              \
    X(PP_DLLVersion) X(PP_Login) X(PP_Logout) X(PP_GetUserList) X(PP_P2PSendText) X(PP_P2PSendCmd)    \
    X(PP_P2PSendData) X(PP_P2PUdpConnect) X(PP_P2PUdpCancel) X(PP_P2PUdpAccept) X(PP_P2PUdpDisconnect) \
    X(PP_P2PUdpFile) X(PP_P2PUdpFileAccept) X(PP_P2PUdpData) X(PP_P2PUdpRate) X(PP_P2PFtpRegService)  \
    X(PP_P2PFtpLogin) X(PP_P2PFtpListDir) X(PP_P2PFtpChangeDir) X(PP_P2PFtpMakeDir)                  \
    X(PP_P2PFtpRemoveDir) X(PP_P2PFtpGetFileSize) X(PP_P2PFtpDeleteFile) X(PP_P2PFtpPutFile)         \
    X(PP_P2PFtpGetFile) X(PP_P2PSQLQuery) X(PP_P2PSQLResult) X(PP_P2PDwipToStr) X(PP_P2PStrToDwip)    \
    X(PP_P2PLocalityFromIP_STR) X(PP_P2PLocalityFromIP_DWORD) X(PP_P2PMaxUdpCount)                   \
    X(PP_P2PGetHoleFlag) X(PP_P2PSetHoleFlag) X(PP_P2PReverseHoleFlag)

struct TarnlinkExports {
#define TARNLINK_EXPORT_SLOT(name) decltype(&::name) name;
    TARNLINK_EXPORTS(TARNLINK_EXPORT_SLOT)
#undef TARNLINK_EXPORT_SLOT
};

// The implementations of the exports.
TARNLINK_RUNTIME_API const TarnlinkExports* tarnlink_runtime_exports(void);
// libtarnlink.so's constructor and destructor: the first load builds the library object;
// the last unload logs out and stops, waiting a bounded time for the threads (see library.h).
TARNLINK_RUNTIME_API void tarnlink_runtime_load(void);
TARNLINK_RUNTIME_API void tarnlink_runtime_unload(void);
