// Reference texts of the log lines in UTF-8, compared with the CP936 literals after decoding.
#pragma once

#include "peerclient/core/log_lines.h"

namespace tarnlink::test {

// Pairs a CP936 log literal with the text it must decode to. The test turns every %ld in utf8 into
// %u before comparing, so the format specifiers must otherwise match the literal in order and
// kind.
struct LogReference {
    // Points at the log:: constant itself, so the table always checks the literal in use.
    const char* cp936;
    // Written directly as UTF-8 in this header, so the header must be compiled as UTF-8 for the
    // comparison to hold.
    const char* utf8;
};

// Declared inline so the array has a single definition in every translation unit that includes
// this header. Only the lines listed here are checked. Decoded texts are compared whole and
// exactly, so spacing, punctuation and trailing spaces, as in kDisconnectMessage, must be copied
// exactly.
inline const LogReference kLogReferences[] = {
    {log::kUserLogoutClose, "用户退出关闭Socket"},
    {log::kUserOnlineDisconnect, "用户上线断开Socket %d 连接"},
    {log::kUserOfflineDisconnect, "用户离线断开Socket %d 连接"},
    {log::kSilenceTimeout, "Scoket %d 因连接超时断开并释放"},
    {log::kConnectionHeartbeat, "Socket %d 发送心跳包"},
    {log::kHoleDirect, "直接向%s(%s:%ld)发送打洞消息TimerIdx=%d"},
    {log::kHoleViaServer, "服务器向%s转发打洞消息"},
    {log::kReverseForward, "转发反向请求"},
    {log::kReverseHoleAll, "向目标节点的所有适配器和公网地址发送打洞消息"},
    {log::kReverseSwitch, "反转打洞方式"},
    {log::kSlotCreated, "Scoket %d 已创建"},
    {log::kSlotBindFailed, "Scoket %d 绑定端口失败并释放"},
    {log::kSlotThreadFailed, "Scoket %d 创建线程失败并释放"},
    {log::kSlotClosed, "Scoket %d 已关闭"},
    {log::kFetchPublicDataPort, "SocketIdx %d,获取数据端口公网地址..."},
    {log::kResponderFetchPublic, "接收方为 %s 创建SocketIdx %d 正在获取公网数据端口..."},
    {log::kNewSocketPublic, "新建Socket %d 公网地址为 %s:%ld"},
    {log::kDataPunchSent, "Socket %d 发送数据打洞包和打洞请求,对方IP=%s:%ld"},
    {log::kDataPortPunchReceived, "数据端口直接收到打洞请求-----"},
    {log::kAcceptAnswerReceived, "Socket %d 接收到发送方对AcceptMsg的应答"},
    {log::kPunchAnswerSent, "发送打洞应答"},
    {log::kDataPortReverseStart, "数据端口反向连接开始..."},
    {log::kPublicAddrFailed, "获取Socket的公网地址失败,释放Socket"},
    {log::kConnectNoAnswer, "连接请求对方无应答,释放Socket"},
    {log::kAcceptNoAnswer, "Accept无应答,释放Socket"},
    {log::kPunchNoAnswer, "打洞请求对方无应答,释放Socket"},
    {log::kDataPunchAnswerSent, "发送数据打洞应答,对方IP=%s:%ld"},
    {log::kReadyTimeout, "等待ReadyMsg消息超时,释放Socket"},
    {log::kDataReadySent, "发送DataReady,对方IP=%s:%ld"},
    {log::kReadyAnswerMissing, "未收到准备应答,释放Socket"},
    {log::kActiveTimeoutDisconnect, "主动超时断开Socket %d 连接"},
    {log::kReceiverReady, "Scoket %d 接收方收到Ready消息,连接成功"},
    {log::kReadyAnswered, "Scoket %d 收到Ready应答,连接成功"},
    {log::kConnected, "Scoket %d 连接成功"},
    {log::kDisconnectMessage, "断开连接消息 Socket %d "},
    {log::kActiveDisconnectDone, "主动成功断开连接 Socket %d "},
    {log::kResendLimit, "Scoket %d 传输重发数据包时因超过重发次数而断开"},
    {log::kFtpLoginReceived, "Receive FtpLoginMsg"},
    {log::kFtpLoginAckSent, "Sended FtpLoginMsgAck"},
};

}  // namespace tarnlink::test
