// Test fixture: one user record and its 88 bytes on the wire, written out by hand.
#pragma once

#include <string>

#include "peerclient/wire/endpoint.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink::test {

// alice, server value 0x11223344, group 7, two entries; a stale third entry and
// a data-port entry that must not reach the wire.
inline UserRecord alice() {
    UserRecord r{};
    wire::setName(r.name, "alice");
    r.server_value = 0x11223344;
    r.group_id = 7;
    r.addr_count = 2;
    r.addr[0] = {4096, {0, 0}, ipv4(192, 168, 1, 5)};
    r.addr[1] = {0x1234, {0, 0}, ipv4(1, 2, 3, 4)};
    r.addr[2] = {999, {0, 0}, ipv4(5, 5, 5, 5)};
    r.direct = {5000, {0, 0}, ipv4(9, 8, 7, 6)};
    r.data_port = {77, {0, 0}, ipv4(7, 7, 7, 7)};
    return r;
}

inline const std::string kAlice =
    "616c696365 Z15  44332211  07000000  02000000"
    " 00100000c0a80105  3412000001020304  Z24  8813000009080706  Z8";

}  // namespace tarnlink::test
