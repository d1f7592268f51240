// The online users of the group in the order they were added, identified by group id
// and name. Not locked itself: the client guards it with the user-list lock.
#pragma once

#include <cstdint>
#include <vector>

#include "peerclient/export/tarnlink.h"

namespace tarnlink {

class UserList {
public:
    void add(const UserRecord& record) { users_.push_back(record); }
    void clear() { users_.clear(); }
    // Removes the first record with this group id and name; false when none.
    bool remove(int32_t groupId, const char* name);
    UserRecord* find(int32_t groupId, const char* name);
    size_t count() const { return users_.size(); }
    const UserRecord& at(size_t i) const { return users_[i]; }

private:
    std::vector<UserRecord> users_;
};

}  // namespace tarnlink
