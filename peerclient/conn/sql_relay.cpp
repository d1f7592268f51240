// The SQL relay: a querier hands an SQL text to the service side's host, which runs it by
// its own means and answers with a status or a block of result data. The library screens
// the first word and carries texts and answers; it runs no SQL itself.
#include <strings.h>

#include <cstring>

#include "peerclient/conn/connection_manager.h"
#include "peerclient/wire/service_messages.h"

namespace tarnlink {
namespace {

constexpr uint32_t kRequestInterval = 500;
constexpr uint8_t kRequestTries = 10;
constexpr uint32_t kShortQueryLimit = 1016;  // texts below this travel in one datagram
constexpr uint32_t kMaxQueryText = 65535;

int32_t blocksFor(uint64_t bytes) { return static_cast<int32_t>((bytes + wire::kBlockData - 1) / wire::kBlockData); }

// Mode 0 lets through only texts whose first word (ended by a space among the first 20
// characters) is one of the data statements; modes 1 to 5 pass as the hosts agreed.
int32_t screen(uint8_t mode, const std::string& text) {
    if (mode >= 1 && mode <= 5) return 0;
    if (mode != 0) return -2;
    const size_t space = text.find(' ');
    if (space == std::string::npos || space == 0 || space >= 20) return -2;
    const std::string word = text.substr(0, space);
    for (const char* allowed : {"SELECT", "INSERT", "DELETE", "UPDATE", "EXEC"}) {
        if (::strcasecmp(word.c_str(), allowed) == 0) return 0;
    }
    return -2;
}

}  // namespace

bool ConnectionManager::sqlQuery(int32_t i, uint32_t queryId, int32_t mode, int32_t flag, const char* sql,
                                 int32_t length) {
    if (!sql || length <= 0 || static_cast<uint32_t>(length) > kMaxQueryText) return false;
    Ptr p = clientConnection(i, true, true);
    if (!p) return false;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    const uint32_t now = clock_.nowMs();
    const uint32_t n = static_cast<uint32_t>(length);
    const wire::Datagram query = wire::buildSqlQuery(queryId, static_cast<uint8_t>(mode), static_cast<uint8_t>(flag),
                                                     reinterpret_cast<const uint8_t*>(sql), static_cast<uint16_t>(n));
    const bool shortQuery = n < kShortQueryLimit;
    if (!startSending(c, shortQuery ? kSqlQuerySent : kTransfer, kSqlQuery, false, now)) return false;
    c.queryId = queryId;
    c.queryMode = static_cast<uint8_t>(mode);
    c.queryFlag = static_cast<uint8_t>(flag);
    c.queryLength = n;
    if (shortQuery) {
        c.sending = false;
        c.window = wire::kWindowSlots;
        c.queryCopy = query;
        sendPeer(c, query);
        arm(c, kReqSqlStatus, kRequestInterval, kRequestTries, now);
        return true;
    }
    c.sendBuffer = query;
    c.size = static_cast<uint32_t>(query.size());
    c.total = blocksFor(c.size);
    const int32_t total = c.total;
    raise([i, total](EventSink& e) { e.udpDataBegin(i, total); });
    sendBlock(p, 0, 0, now);
    return true;
}

bool ConnectionManager::sqlResult(int32_t i, uint32_t queryId, bool ok, int32_t value, const void* data,
                                  int32_t length) {
    if (!client_.loggedIn()) return false;
    Ptr p = get(i);
    if (!p) return false;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    const uint32_t now = clock_.nowMs();
    if (data && length > 0) {
        if (!startSending(c, kTransfer, kSqlResult, false, now, kServingSql)) return false;
        c.servingQuery = true;
        const auto* bytes = static_cast<const uint8_t*>(data);
        c.sendBuffer.assign(bytes, bytes + length);
        c.size = static_cast<uint32_t>(length);
        c.total = blocksFor(c.size);
        const int32_t total = c.total;
        raise([i, total](EventSink& e) { e.udpDataBegin(i, total); });
        sendBlock(p, 0, 0, now);
        return true;
    }
    if (c.freed || c.state != kServingSql) return false;
    c.state = kTransfer;
    ++c.transferId;
    c.queryId = queryId;
    c.queryMode = static_cast<uint8_t>(value);
    c.requestArgument = ok ? 1 : -3;
    if (c.isService) sendPeer(c, wire::buildSqlStatus(c.queryId, c.requestArgument, c.queryMode));
    arm(c, kReqSqlStatusAck, kRequestInterval, kRequestTries, now);
    return true;
}

bool ConnectionManager::onSqlQuery(const Ptr& p, const uint8_t* data, size_t size, Endpoint from) {
    Connection& c = *p;
    const auto query = wire::readSqlQuery(data, size);
    if (!c.isService || !query) return false;
    if (c.servingQuery && query->id == c.queryId) {
        // A resend after a lost status: accepted once, so answered again and not run twice.
        sendTo(c, from, wire::buildSqlStatus(query->id, 0, query->mode));
        return false;
    }
    int32_t status = screen(query->mode, query->text);
    if (c.state == kServingSql) status = -4;
    sendTo(c, from, wire::buildSqlStatus(query->id, status, query->mode));
    if (status != 0) return false;
    c.state = kServingSql;
    c.receiving = false;  // a transfer whose sender asks this instead is over
    c.servingQuery = true;
    c.queryId = query->id;
    c.queryMode = query->mode;
    c.queryFlag = query->flag;
    c.queryLength = static_cast<uint32_t>(query->text.size());
    const int32_t i = c.index;
    const auto q = *query;
    raise([i, q](EventSink& e) {
        e.sqlQueryCommand(i, q.id, q.mode, q.flag, q.text.c_str(), static_cast<uint16_t>(q.text.size()));
    });
    return true;
}

void ConnectionManager::onSqlStatus(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now) {
    Connection& c = *p;
    const int32_t i = c.index;
    if (data[0] == wire::kSQLStatusMsgAck) {
        const auto id = wire::readSqlStatusAck(data, size);
        if (!id || !c.isService || c.requestKind != kReqSqlStatusAck || *id != c.queryId) return;
        disarm(c, now);
        resetTransfer(c, now);
        return;
    }
    const auto status = wire::readSqlStatus(data, size);
    if (!status || c.isService || !c.serviceLogin) return;
    const bool final = status->status == 1 || status->status == -3;
    // A repeated final answer is acknowledged again, so the service stops resending it.
    if (final) sendTo(c, from, wire::buildSqlStatusAck(status->id));
    if (c.state == kIdle || status->id != c.queryId) return;
    // Acceptance finds the query still on its way; a copy that comes later (while the result
    // is awaited or already arriving) changes nothing.
    const bool onItsWay = c.state == kSqlQuerySent || (c.sending && c.dataKind == kSqlQuery);
    if (status->status == 0 && !onItsWay) return;
    disarm(c, now);
    c.queryCopy.clear();
    switch (status->status) {
        case 0:
            // A long query's transfer may still await its completion answer: it is over now.
            resetTransfer(c, now);
            c.state = kAwaitSqlResult;
            break;
        case -1:
        case -2:
        case -4:
        case 1:
        case -3: resetTransfer(c, now); break;
        default: break;
    }
    const auto s = *status;
    raise([i, s](EventSink& e) { e.sqlQueryResult(i, s.id, s.status, s.mode, nullptr, 0); });
}

void ConnectionManager::onSqlTimeout(const Ptr& p, bool resend, uint32_t now) {
    Connection& c = *p;
    if (c.requestKind == kReqSqlStatusAck) {
        if (resend) sendPeer(c, wire::buildSqlStatus(c.queryId, c.requestArgument, c.queryMode));
        else resetTransfer(c, now);
        return;
    }
    if (c.queryCopy.empty()) return;
    if (resend) {
        sendPeer(c, c.queryCopy);
        return;
    }
    c.queryCopy.clear();
    endSqlWait(c);
    resetTransfer(c, now);
}

void ConnectionManager::endSqlWait(Connection& c) {
    // The querier waits from its query until the status or result arrives: while the query
    // is sent (short, or a transfer of its own), accepted, or its result arriving.
    const bool queryOut = c.state == kSqlQuerySent || c.state == kAwaitSqlResult ||
                          (c.sending && c.dataKind == kSqlQuery && (c.state == kTransfer || c.state == kAwaitCompleteAck));
    const bool resultIn = c.state == kTransfer && !c.sending && c.dataKind == kSqlResult;
    if (c.isService || !(queryOut || resultIn)) return;
    const int32_t i = c.index;
    const uint32_t id = c.queryId;
    const uint8_t mode = c.queryMode;
    raise([i, id, mode](EventSink& e) { e.sqlQueryResult(i, id, -1, mode, nullptr, 0); });
}

}  // namespace tarnlink
