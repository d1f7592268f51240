// Wire form of the 88-byte UserRecord and the 28-byte UserEntry handed to callbacks.
// Encoding zeroes what the wire must carry as zero; decoding clamps and terminates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "peerclient/export/tarnlink.h"
#include "peerclient/wire/endpoint.h"

namespace tarnlink::wire {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "network-order IPv4 values assume a little-endian host");

constexpr size_t kRecordSize = 88;
constexpr size_t kNameField = 20;
constexpr int32_t kMaxAddrEntries = 5;
constexpr int32_t kMaxLocalAddrs = 4;

// Copies at most 19 bytes of a 20-byte field, cutting a name with no terminator at a whole
// CP936 character.
std::string readName(const uint8_t* field);
// Writes text (at most 19 characters) zero-padded into a 20-byte field.
void writeName(uint8_t* field, const char* text);
// Same for a C array name field of a record or entry.
void setName(char (&field)[kNameField], const char* text);
std::string nameOf(const char (&field)[kNameField]);

// Entries at or beyond the count, the data-port entry and reserved bytes go out as zero.
void writeRecord(uint8_t* out, const UserRecord& record);
// Count clamped to [0, 5]; entries beyond it and the data-port entry read as zero; name terminated.
UserRecord readRecord(const uint8_t* in);

int32_t clampedCount(const UserRecord& record);
// The user's public address: entry count-1, or zeros when the count is 0.
Endpoint lastAddress(const UserRecord& record);
UserEntry entryOf(const UserRecord& record);
UserEntry entryOf(const char* name, Endpoint address);

// Whether the record gives this address: one of its address entries or its direct entry.
bool givesAddress(const UserRecord& record, Endpoint address);

// Users are identified by group id and name together.
bool sameUser(const UserRecord& a, const UserRecord& b);

}  // namespace tarnlink::wire
