/*
 * Builds and parses the folder-service and SQL datagrams, which start with a type byte and carry
 * no sender record. Text fields have fixed widths: textOut writes into a zero-filled buffer, and
 * textIn reads back up to the first NUL or the field's width. Readers reject a null pointer or a
 * buffer shorter than the layout, and the two variable-length readers also check their declared
 * length against the bytes received.
 */
#include "peerclient/wire/service_messages.h"

#include <algorithm>
#include <cstring>

#include "peerclient/wire/byte_order.h"

namespace tarnlink::wire {
namespace {

std::string textIn(const uint8_t* field, size_t width) {
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, width));
}

void textOut(uint8_t* field, size_t width, const std::string& text) {
    // This copies at most width - 1 bytes and relies on the field already being zeroed, so the
    // field's last byte is always a terminator. With width 20, a 25-character user name keeps only
    // its first 19.
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

}  // namespace

// 41 is the type byte plus two 20-byte text fields, and 517 is a 32-bit value plus the 512-byte
// path. 513 is the path alone, 17 is the fixed part of a listing answer, and 14 is the SQL status
// layout.
size_t serviceMinimumSize(uint8_t type) {
    switch (type) {
        case kFtpLoginMsg: return 41;
        case kFtpLoginMsgAck: return 5;
        case kFtpListDirMsg:
        case kFtpChangeDirMsgAck:
        case kFtpMakeDirMsgAck:
        case kFtpRemoveDirMsgAck:
        case kFtpFileSizeMsgAck:
        case kFtpDeleteFileMsgAck: return 517;
        case kFtpListDirMsgAck: return 17;
        case kFtpChangeDirMsg:
        case kFtpMakeDirMsg:
        case kFtpRemoveDirMsg:
        case kFtpFileSizeMsg:
        case kFtpDeleteFileMsg: return 513;
        case kSQLQueryMsg: return kSqlHeader;
        case kSQLStatusMsg: return 14;
        case kSQLStatusMsgAck: return 5;
        default: return 0;
    }
}

Datagram buildFtpLogin(const char* user, const char* password) {
    Datagram d(41, 0);
    d[0] = kFtpLoginMsg;
    // A null user or password is sent as an empty, all-zero field.
    textOut(d.data() + 1, 20, user ? user : "");
    textOut(d.data() + 21, 20, password ? password : "");
    return d;
}

Datagram buildFtpLoginAck(int32_t status) {
    Datagram d(5, 0);
    d[0] = kFtpLoginMsgAck;
    putI32(d.data() + 1, status);
    return d;
}

Datagram buildListDir(uint32_t start, const std::string& path) {
    Datagram d(517, 0);
    d[0] = kFtpListDirMsg;
    putU32(d.data() + 1, start);
    textOut(d.data() + 5, kPathField, path);
    return d;
}

Datagram buildListDirAck(int32_t status, uint32_t total, int32_t next, const std::optional<std::string>& chunk) {
    // The chunk is capped at 1006 bytes and followed by one zeroed byte as its NUL, so the largest
    // answer is 17 + 1007 = 1024 bytes. A 2000-byte chunk goes out cut to 1006.
    const size_t text = chunk ? std::min(chunk->size(), kMaxListChunk) : 0;
    const uint32_t n = chunk ? static_cast<uint32_t>(text + 1) : 0;
    Datagram d(17 + n, 0);
    d[0] = kFtpListDirMsgAck;
    putI32(d.data() + 1, status);
    putU32(d.data() + 5, total);
    putI32(d.data() + 9, next);
    putU32(d.data() + 13, n);
    if (chunk) std::memcpy(d.data() + 17, chunk->data(), text);
    return d;
}

Datagram buildPathRequest(uint8_t type, const std::string& path) {
    Datagram d(513, 0);
    d[0] = type;
    textOut(d.data() + 1, kPathField, path);
    return d;
}

Datagram buildPathAnswer(uint8_t type, int32_t status, const std::string& path) {
    Datagram d(517, 0);
    d[0] = type;
    putI32(d.data() + 1, status);
    textOut(d.data() + 5, kPathField, path);
    return d;
}

Datagram buildSqlQuery(uint32_t id, uint8_t mode, uint8_t flag, const uint8_t* text, uint16_t n) {
    Datagram d(kSqlHeader + n, 0);
    d[0] = kSQLQueryMsg;
    putU32(d.data() + 1, id);
    d[5] = mode;
    d[6] = flag;
    putU16(d.data() + 7, n);
    if (n) std::memcpy(d.data() + kSqlHeader, text, n);
    return d;
}

Datagram buildSqlStatus(uint32_t id, int32_t status, uint8_t mode) {
    Datagram d(14, 0);
    d[0] = kSQLStatusMsg;
    putU32(d.data() + 1, id);
    putI32(d.data() + 5, status);
    // Bytes 10 to 13 are never written and stay zero.
    d[9] = mode;
    return d;
}

Datagram buildSqlStatusAck(uint32_t id) {
    Datagram d(5, 0);
    d[0] = kSQLStatusMsgAck;
    putU32(d.data() + 1, id);
    return d;
}

std::optional<SqlQuery> readSqlQuery(const uint8_t* data, size_t size) {
    if (!data || size < kSqlHeader) return std::nullopt;
    const uint16_t n = getU16(data + 7);
    // The declared text length must fit in the bytes received: with size 20 and n 15, 9 + 15 = 24
    // exceeds 20 and the query is rejected. The text is taken as exactly n bytes, NULs included.
    if (kSqlHeader + n > size) return std::nullopt;
    return SqlQuery{getU32(data + 1), data[5], data[6], std::string(reinterpret_cast<const char*>(data + kSqlHeader), n)};
}

std::optional<SqlStatus> readSqlStatus(const uint8_t* data, size_t size) {
    if (!data || size < 14) return std::nullopt;
    return SqlStatus{getU32(data + 1), getI32(data + 5), data[9]};
}

std::optional<uint32_t> readSqlStatusAck(const uint8_t* data, size_t size) {
    if (!data || size < 5) return std::nullopt;
    return getU32(data + 1);
}

std::optional<FtpLogin> readFtpLogin(const uint8_t* data, size_t size) {
    if (!data || size < 41) return std::nullopt;
    return FtpLogin{textIn(data + 1, 20), textIn(data + 21, 20)};
}

std::optional<int32_t> readFtpLoginAck(const uint8_t* data, size_t size) {
    if (!data || size < 5) return std::nullopt;
    return getI32(data + 1);
}

std::optional<ListDirRequest> readListDir(const uint8_t* data, size_t size) {
    if (!data || size < 517) return std::nullopt;
    return ListDirRequest{getU32(data + 1), textIn(data + 5, kPathField)};
}

std::optional<ListDirAnswer> readListDirAck(const uint8_t* data, size_t size) {
    if (!data || size < 17) return std::nullopt;
    const uint32_t n = getU32(data + 13);
    // n may be at most 1007, the chunk plus its NUL. textIn stops at that NUL, so the chunk comes
    // back without it, and n = 0 yields an empty chunk.
    if (n > kMaxListChunk + 1 || 17 + size_t{n} > size) return std::nullopt;
    return ListDirAnswer{getI32(data + 1), getU32(data + 5), getI32(data + 9), textIn(data + 17, n)};
}

std::optional<std::string> readPathRequest(const uint8_t* data, size_t size) {
    if (!data || size < 513) return std::nullopt;
    return textIn(data + 1, kPathField);
}

std::optional<PathAnswer> readPathAnswer(const uint8_t* data, size_t size) {
    if (!data || size < 517) return std::nullopt;
    return PathAnswer{getI32(data + 1), textIn(data + 5, kPathField)};
}

}  // namespace tarnlink::wire
