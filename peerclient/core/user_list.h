// The online users of the group in the order they were added, identified by group id
// and name. Users that only a relayed hole-punch request put there (the server never
// named them) are bounded: such requests are not authenticated. Not locked itself: the
// client guards it with the user-list lock.
#pragma once

#include <cstdint>
#include <vector>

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
    // Removes the first record with this group id and name; false when none.
    bool remove(int32_t groupId, const char* name);
    UserRecord* find(int32_t groupId, const char* name);
    size_t count() const { return users_.size(); }
    const UserRecord& at(size_t i) const { return users_[i].record; }

private:
    struct Entry {
        UserRecord record;
        bool relayedOnly;
    };
    Entry* findEntry(int32_t groupId, const char* name);

    std::vector<Entry> users_;
    size_t relayedOnly_ = 0;
};

}  // namespace tarnlink
