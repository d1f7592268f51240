#include "peerclient/core/user_list.h"

#include "peerclient/wire/user_record.h"

namespace tarnlink {

UserRecord* UserList::find(int32_t groupId, const char* name) {
    const std::string wanted = name ? name : "";
    for (UserRecord& r : users_) {
        if (r.group_id == groupId && wire::nameOf(r.name) == wanted) return &r;
    }
    return nullptr;
}

bool UserList::remove(int32_t groupId, const char* name) {
    UserRecord* r = find(groupId, name);
    if (!r) return false;
    users_.erase(users_.begin() + (r - users_.data()));
    return true;
}

}  // namespace tarnlink
