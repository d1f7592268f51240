// The online users of the group in the order they were added, identified by group id
// and name and indexed by both, so that a lookup costs the same whatever the list's size
// (the server sends a large group's list as a burst of datagrams). Users that only a
// relayed hole-punch request put there (the server never named them) are bounded: such
// requests are not authenticated. Not locked itself: the client guards it with the
// user-list lock.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>

#include "peerclient/core/user_key.h"
#include "peerclient/export/tarnlink.h"

namespace tarnlink {

class UserList {
public:
    static constexpr size_t kRelayedLimit = 64;

    // A user the server named, not listed yet.
    UserRecord* add(const UserRecord& record);
    // A user only a relayed request named, not listed yet; nullptr (nothing added) while
    // kRelayedLimit such users are listed.
    UserRecord* addRelayed(const UserRecord& record);
    // The listed user is one the server named.
    void confirm(int32_t groupId, const char* name);
    void clear();
    // Removes the record with this group id and name; false when none.
    bool remove(int32_t groupId, const char* name);
    UserRecord* find(int32_t groupId, const char* name);
    size_t count() const { return users_.size(); }
    // Each record in list order.
    void forEach(const std::function<void(const UserRecord&)>& visit) const;

private:
    struct Entry {
        UserRecord record;
        bool relayedOnly;
    };
    using Entries = std::list<Entry>;
    UserRecord* insert(const UserRecord& record, bool relayedOnly);
    Entries::iterator findEntry(int32_t groupId, const char* name);

    Entries users_;
    std::unordered_map<UserKey, Entries::iterator, UserKeyHash> index_;
    size_t relayedOnly_ = 0;
};

}  // namespace tarnlink
