/*
 * Converts a user record between its struct form and its fixed-size wire layout, and provides the
 * name and address helpers built on it. On the wire the name fills bytes 0 to 19, three 32-bit
 * fields follow, 8-byte address entries start at offset 32 and the direct address sits at 72.
 * Address counts are clamped to 0..kMaxAddrEntries on write, on read and when searching.
 */
#include "peerclient/wire/user_record.h"

#include <algorithm>
#include <cstring>

#include "peerclient/wire/byte_order.h"
#include "peerclient/wire/cp936.h"

namespace tarnlink::wire {

std::string readName(const uint8_t* field) {
    const char* text = reinterpret_cast<const char*>(field);
    size_t length = strnlen(text, kNameField - 1);
    // A name that fills the whole field is cut, never inside a double-byte character.
    if (length == kNameField - 1 && field[length] != 0) length = wholeCp936Length(text, length);
    // For example, 18 ASCII bytes followed by a lead byte at index 18, with byte 19 non-zero, come
    // back as just the 18 ASCII bytes.
    return std::string(text, length);
}

void writeName(uint8_t* field, const char* text) {
    std::memset(field, 0, kNameField);
    // The field is cleared first and all but its last byte can be filled, so that byte always ends
    // the name. A null text leaves the field empty.
    if (text) std::memcpy(field, text, strnlen(text, kNameField - 1));
}

void setName(char (&field)[kNameField], const char* text) { writeName(reinterpret_cast<uint8_t*>(field), text); }

std::string nameOf(const char (&field)[kNameField]) { return readName(reinterpret_cast<const uint8_t*>(field)); }

int32_t clampedCount(const UserRecord& record) { return std::clamp(record.addr_count, 0, kMaxAddrEntries); }

static void writeAddr(uint8_t* out, const AddrEntry& entry) {
    putU16(out, entry.port);
    out[2] = out[3] = 0;
    putIp(out + 4, entry.ip);
}

static AddrEntry readAddr(const uint8_t* in) {
    AddrEntry entry{};
    entry.port = getU16(in);
    entry.ip = getIp(in + 4);
    return entry;
}

void writeRecord(uint8_t* out, const UserRecord& record) {
    std::memset(out, 0, kRecordSize);
    writeName(out, record.name);
    putI32(out + 20, record.server_value);
    putI32(out + 24, record.group_id);
    const int32_t count = clampedCount(record);
    putI32(out + 28, count);
    for (int32_t i = 0; i < count; ++i) writeAddr(out + 32 + 8 * i, record.addr[i]);
    writeAddr(out + 72, record.direct);
}

UserRecord readRecord(const uint8_t* in) {
    UserRecord record{};
    setName(record.name, readName(in).c_str());
    record.server_value = getI32(in + 20);
    record.group_id = getI32(in + 24);
    // A count of -3 reads as 0, and one above kMaxAddrEntries reads as that maximum, which bounds
    // the loop below.
    record.addr_count = std::clamp(getI32(in + 28), 0, kMaxAddrEntries);
    for (int32_t i = 0; i < record.addr_count; ++i) record.addr[i] = readAddr(in + 32 + 8 * i);
    record.direct = readAddr(in + 72);
    return record;
}

Endpoint lastAddress(const UserRecord& record) {
    const int32_t count = clampedCount(record);
    // The last listed address is used, not the direct one, and an empty list yields the zero
    // endpoint.
    if (count == 0) return {};
    return {record.addr[count - 1].ip, record.addr[count - 1].port};
}

UserEntry entryOf(const char* name, Endpoint address) {
    UserEntry entry{};
    setName(entry.name, name);
    entry.ip = address.ip;
    entry.port = address.port;
    return entry;
}

UserEntry entryOf(const UserRecord& record) { return entryOf(nameOf(record.name).c_str(), lastAddress(record)); }

bool givesAddress(const UserRecord& record, Endpoint address) {
    const auto gives = [address](const AddrEntry& e) { return e.ip == address.ip && e.port == address.port; };
    for (int32_t i = 0; i < clampedCount(record); ++i) {
        if (gives(record.addr[i])) return true;
    }
    return gives(record.direct);
}

bool sameUser(const UserRecord& a, const UserRecord& b) {
    // Names are compared through nameOf, so bytes after a NUL do not affect the result.
    return a.group_id == b.group_id && nameOf(a.name) == nameOf(b.name);
}

}  // namespace tarnlink::wire
